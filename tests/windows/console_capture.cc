// SPDX-License-Identifier: MIT
// A Windows program for the tests that runs a program with its standard
// output, its standard error or both on a console screen buffer of its own,
// and writes to its own standard output what the program wrote there, cell
// by cell, in UTF-8: the console's own characters, carriage returns and line
// feeds included, which a terminal that shows the console cannot tell apart.
//   console_capture.exe REPORT ERRORS PROGRAM [ARGUMENT...]
// REPORT and ERRORS are each `-`, for the console, or a file to create. Ends
// with the program's exit status, or 120 and a line when it cannot run it.
// It needs a console to make the buffer in: under wine, run it on a terminal.
#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr SHORT COLUMNS = 200;  // wine refuses a buffer 300 columns wide
constexpr SHORT ROWS = 300;

int fail(const char* what) {
  char line[200];
  const int length = wsprintfA(line, "console_capture: %s failed: error %lu\r\n", what, GetLastError());
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  return 120;
}

HANDLE open_stream(const wchar_t* where, HANDLE console) {
  if (std::wstring(where) == L"-") return console;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  return CreateFileW(where, GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return fail("reading the arguments");
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  const HANDLE console = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (console == INVALID_HANDLE_VALUE) return fail("CreateConsoleScreenBuffer");
  // Control characters land in the cells as they are, one after the other.
  if (!SetConsoleScreenBufferSize(console, {COLUMNS, ROWS})) return fail("SetConsoleScreenBufferSize");
  if (!SetConsoleMode(console, ENABLE_WRAP_AT_EOL_OUTPUT)) return fail("SetConsoleMode");
  const HANDLE report = open_stream(argv[1], console);
  const HANDLE errors = open_stream(argv[2], console);
  if (report == INVALID_HANDLE_VALUE || errors == INVALID_HANDLE_VALUE) return fail("creating a file");

  std::wstring command_line;
  for (int i = 3; i < argc; ++i) command_line += std::wstring(i > 3 ? L" \"" : L"\"") + argv[i] + L"\"";
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = report;
  start.hStdError = errors;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
    return fail("CreateProcessW");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 120;
  GetExitCodeProcess(process.hProcess, &status);

  std::vector<wchar_t> cells(static_cast<std::size_t>(COLUMNS) * ROWS);
  DWORD read = 0;
  if (!ReadConsoleOutputCharacterW(console, cells.data(), static_cast<DWORD>(cells.size()), {0, 0}, &read)) {
    return fail("ReadConsoleOutputCharacterW");
  }
  while (read > 0 && cells[read - 1] == L' ') --read;  // the blank cells the program did not reach
  std::string text(read * 3, '\0');
  text.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, cells.data(), static_cast<int>(read), &text[0],
                                                           static_cast<int>(text.size()), nullptr, nullptr)));
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return static_cast<int>(status);
}
