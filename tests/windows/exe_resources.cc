// SPDX-License-Identifier: MIT
// A Windows program for the tests that prints what Windows reads from a
// program's resources: its version, as the program's properties show it
// (GetFileVersionInfoW), and its manifest of id 1, as the loader reads it
// into an activation context (the long paths setting, the versions of
// Windows the program is written for, the level it runs at).
//   exe_resources.exe PROGRAM
// One line each, `name value`, in UTF-8 with line feeds; what Windows does
// not find is a line `name -` with its error, so that a comparison shows
// each thing missing. Ends with 0.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string converted(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &converted[0], bytes, nullptr, nullptr);
  return converted;
}

void line(const char* name, const std::string& value) { std::printf("%s %s\n", name, value.c_str()); }

void missing(const char* name) { std::printf("%s - (error %lu)\n", name, GetLastError()); }

std::string four_parts(DWORD high, DWORD low) {
  char text[64];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{HIWORD(high)}, unsigned{LOWORD(high)}, unsigned{HIWORD(low)},
                unsigned{LOWORD(low)});
  return text;
}

void print_version(const wchar_t* program) {
  DWORD ignored;
  const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoW(program, 0, size, block.data())) return missing("VERSIONINFO");
  VS_FIXEDFILEINFO* fixed;
  UINT length;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed) {
    missing("FILEVERSION");
  } else {
    line("FILEVERSION", four_parts(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    line("PRODUCTVERSION", four_parts(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    line("FILETYPE", fixed->dwFileType == VFT_APP ? "application" : std::to_string(fixed->dwFileType));
  }
  // The strings of the first language the table names, as Explorer takes them.
  WORD* translation;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < 2 * sizeof(WORD)) {
    return missing("Translation");
  }
  char language[32];
  std::snprintf(language, sizeof language, "%04x %u", translation[0], translation[1]);
  line("Translation", language);
  for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                           "OriginalFilename", "ProductName", "ProductVersion"}) {
    wchar_t query[128];
    swprintf(query, sizeof query / sizeof *query, L"\\StringFileInfo\\%04x%04x\\%hs", translation[0], translation[1],
             name);
    wchar_t* value;
    if (VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length) && length > 0) {
      line(name, utf8(value));
    } else {
      missing(name);
    }
  }
}

std::string guid_text(const GUID& id) {
  char text[64];
  std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", id.Data1, id.Data2, id.Data3,
                id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

void print_supported_os(HANDLE context) {
  SIZE_T size = 0;
  QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, nullptr, 0, &size);
  std::vector<char> buffer(size);
  if (size < sizeof(DWORD) ||
      !QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, buffer.data(), size, &size)) {
    return missing("supportedOS");
  }
  const auto* information = reinterpret_cast<const ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION*>(buffer.data());
  const DWORD count = information->ElementCount;
  // Later versions of Windows, and wine, give each element a 64-bit field
  // more (MaxVersionTested), which moves the array to 8 bytes in.
  const SIZE_T grown = 8 + 32 * SIZE_T{count};
  const SIZE_T first = size == grown ? 8 : offsetof(ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION, Elements);
  const SIZE_T stride = size == grown ? 32 : sizeof(COMPATIBILITY_CONTEXT_ELEMENT);
  if (count == 0 || size < first + stride * count) return missing("supportedOS");
  for (DWORD i = 0; i < count; ++i) {
    const auto* element = reinterpret_cast<const COMPATIBILITY_CONTEXT_ELEMENT*>(buffer.data() + first + i * stride);
    if (element->Type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) line("supportedOS", guid_text(element->Id));
  }
}

void print_manifest(const wchar_t* program) {
  ACTCTXW request = {};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = program;
  request.lpResourceName = MAKEINTRESOURCEW(1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID
  const HANDLE context = CreateActCtxW(&request);
  if (context == INVALID_HANDLE_VALUE) return missing("manifest");

  wchar_t setting[64];
  SIZE_T written;
  if (QueryActCtxSettingsW(0, context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware",
                           setting, sizeof setting / sizeof *setting, &written)) {
    line("longPathAware", utf8(setting));
  } else {
    missing("longPathAware");
  }
  print_supported_os(context);
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level;
  SIZE_T size;
  if (QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level, sizeof level, &size)) {
    const char* names[] = {"unspecified", "asInvoker", "highestAvailable", "requireAdministrator"};
    line("requestedExecutionLevel",
         level.RunLevel < sizeof names / sizeof *names ? names[level.RunLevel] : std::to_string(level.RunLevel));
    line("uiAccess", level.UiAccess ? "true" : "false");
  } else {
    missing("requestedExecutionLevel");
  }
  ReleaseActCtx(context);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: exe_resources.exe PROGRAM\n");
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);
  print_version(argv[1]);
  print_manifest(argv[1]);
  return 0;
}
