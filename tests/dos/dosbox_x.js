// SPDX-License-Identifier: MIT
// Runs one batch file in DOSBox-X (the npm package `emulators`, under node)
// and copies back what it wrote. DOSBox-X is started afresh for each batch:
// it does not stay up for many commands in one run.
//   node dosbox_x.js EMULATORS_DIR CPUTYPE FOLDER BATCH [CYCLES [CTRL_C_AFTER]]
// Every file of FOLDER is C:\ (a floppy image there can be mounted as A: by
// the batch); afterwards the files the batch made in C:\ are copied into
// FOLDER, and what the console showed into FOLDER/console.log. CYCLES is
// DOSBox-X's speed (`max` unless given); once the console has shown the text
// CTRL_C_AFTER, Ctrl+C is pressed, once, as a user presses it.
// Exits 0 when the batch ran to its end, 3 when DOSBox-X did not finish it
// within 20 s, 4 or 5 when DOSBox-X failed or stopped answering, 6 when it
// died of its own fault in closing the files of a program that ended.
"use strict";
const fs = require("fs");
const path = require("path");

const [emulatorsDir, cputype, folder, batch, cycles = "max", ctrlCAfter = ""] = process.argv.slice(2);
require(path.join(emulatorsDir, "emulators"));
const emulators = globalThis.emulators;
emulators.pathPrefix = path.join(emulatorsDir, "emulators", "dist") + "/";

const END = "FILVANE-BATCH-END";
const conf = `[dosbox]
memsize=16
[cpu]
cputype=${cputype}
core=normal
cycles=${cycles}
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount c .
c:
call ${batch}
echo ${END}
`;

// The package reads a file's whole ArrayBuffer; a small Buffer from node is a
// view into a shared pool, which would hand DOSBox-X other files' bytes too.
const own = (buffer) => new Uint8Array(buffer);

// DOSBox-X's WebAssembly now and then traps in DOS_CloseFile, called from
// DOS_Terminate, as it closes the files of a program that ends while its
// handle 1 is a file it wrote: in about one run of six here, more the more
// DOS calls the program made. A program of a few instructions that makes
// 2,000 DOS calls and writes one line does it as often. The trap's frames
// are named from the symbols shipped beside the WebAssembly.
const wasmFunctions = (error) => {
  const symbols = path.join(emulatorsDir, "emulators", "dist", "wdosbox-x.js.symbols");
  const names = new Map();
  try {
    for (const line of fs.readFileSync(symbols, "utf8").split("\n")) {
      const colon = line.indexOf(":");
      if (colon > 0) names.set(line.slice(0, colon), line.slice(colon + 1));
    }
  } catch (_) {
    return [];
  }
  return [...String(error && error.stack).matchAll(/wasm-function\[(\d+)\]/g)].map((m) => names.get(m[1]) || "");
};
process.on("uncaughtException", (error) => {
  const frames = wasmFunctions(error);
  const closing = frames.length >= 2 && frames[0].startsWith("DOS_CloseFile(") && frames[1].startsWith("DOS_Terminate(");
  console.error(`dosbox_x.js: ${error}${frames.length ? ` in ${frames.slice(0, 2).join(" from ")}` : ""}`);
  process.exit(closing ? 6 : 4);
});

// A DOSBox-X that stops answering ends the run too.
setTimeout(() => {
  console.error("dosbox_x.js: DOSBox-X stopped answering");
  process.exit(5);
}, 45000);

(async () => {
  const files = fs.readdirSync(folder).filter((name) => fs.statSync(path.join(folder, name)).isFile());
  const init = [conf, ...files.map((name) => ({ path: name, contents: own(fs.readFileSync(path.join(folder, name))) }))];
  const ci = await emulators.dosboxXNode(init);
  let transcript = "";
  // The keys by the codes the package takes (GLFW's): left Ctrl and C.
  let pressed = false;
  const pressCtrlC = () => {
    pressed = true;
    console.log(`dosbox_x.js: Ctrl+C pressed after '${ctrlCAfter}' was shown`);
    ci.sendKeyEvent(341, true);
    ci.sendKeyEvent(67, true);
    setTimeout(() => {
      ci.sendKeyEvent(67, false);
      ci.sendKeyEvent(341, false);
    }, 50);
  };
  const ended = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), 20000);
    // The console echoes the command too; the end is the line echo prints.
    ci.events().onStdout((text) => {
      transcript += text;
      if (ctrlCAfter && !pressed && transcript.includes(ctrlCAfter)) pressCtrlC();
      if (text.includes(END) && !text.includes("echo")) {
        clearTimeout(timer);
        resolve(true);
      }
    });
  });
  const tree = await ci.fsTree();
  for (const node of tree.nodes || []) {
    if (node.nodes !== null || node.name.startsWith(".") || files.includes(node.name)) continue;
    fs.writeFileSync(path.join(folder, node.name), Buffer.from(await ci.fsReadFile(node.name)));
  }
  fs.writeFileSync(path.join(folder, "console.log"), transcript);
  await ci.exit();
  process.exit(ended ? 0 : 3);
})().catch((error) => {
  console.error(`dosbox_x.js: ${error}`);
  process.exit(4);
});
