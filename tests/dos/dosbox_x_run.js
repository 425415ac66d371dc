// Runs one DOSBox-X session headless under Node, on a work folder prepared by
// dosbox_x_runner.py:
//
//   node dosbox_x_run.js <work folder> <seconds> <file to fetch>...
//
// Every file under the work folder except dosbox.conf goes into the emulator's own file
// system, where the configuration's [autoexec] mounts it as C: ("mount c ."). When
// the [autoexec] echoes its end mark, or the time is up, each file named on the
// command line is written into the work folder: from the console where RUN.BAT kept it
// there between marks, else from the emulator's file system where the session wrote
// it. The emulator's console text goes to standard output, for the test's failure
// message.
// Exit status: 0 when the session wrote DONE.TXT, 2 when it did not (in time), 3 when
// the emulator itself failed (an exception thrown from inside it), 1 on any other
// failure.
"use strict";

const fs = require("fs");
const path = require("path");

const DONE = "DONE.TXT";
// The marks around an output kept on the console, as dosbox_runner.py writes them.
const CONSOLE_BEGIN = "ZEMRATH-OUTPUT-BEGIN ";
const CONSOLE_END = "ZEMRATH-OUTPUT-END ";
// Echoed by the configuration's [autoexec] once RUN.BAT has returned.
const END_MARK = "ZEMRATH-SESSION-END";

function inputFiles(folder, prefix = "") {
    const entries = [];
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
        const relative = prefix + entry.name;
        const full = path.join(folder, entry.name);
        if (entry.isDirectory()) {
            entries.push(...inputFiles(full, relative + "/"));
        } else if (relative !== "dosbox.conf") {
            // A copy of its own: Node keeps small files in shared pool memory, and the
            // package takes the whole memory behind a view, not just the view.
            entries.push({ path: relative, contents: new Uint8Array(fs.readFileSync(full)) });
        }
    }
    return entries;
}

function rootNames(tree) {
    const files = (tree.nodes || []).filter((node) => node.nodes === null);
    return new Set(files.map((node) => node.name));
}

// The output kept on the console under `name`, or null. The console text arrives as
// characters, one for each byte of the plain ASCII that the programs write.
function consoleOutput(text, name) {
    const begin = text.indexOf(CONSOLE_BEGIN + name + "\r\n");
    if (begin < 0) {
        return null;
    }
    const start = begin + CONSOLE_BEGIN.length + name.length + 2;
    const end = text.indexOf(CONSOLE_END + name + "\r\n", start);
    return end < 0 ? null : Buffer.from(text.slice(start, end), "latin1");
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

async function main() {
    const [work, seconds, ...wanted] = process.argv.slice(2);
    // The package sets its API on the global object; its module exports nothing.
    require("emulators");
    const emulators = global.emulators;
    emulators.pathPrefix = path.join(path.dirname(require.resolve("emulators")), "/");

    const configuration = fs.readFileSync(path.join(work, "dosbox.conf"), "utf8");
    const files = inputFiles(work);
    files.push({ dosboxConf: configuration, jsdosConf: { version: emulators.version } });
    const session = await emulators.dosboxXNode(files);

    // The end is seen on the console, not by asking for the file tree: a tree request
    // while DOS itself reads a directory of the mounted folder can crash the emulator.
    let consoleText = "";
    const ended = new Promise((resolve) => {
        session.events().onStdout((text) => {
            process.stdout.write(text);
            consoleText += text;
            if (consoleText.includes(END_MARK)) {
                resolve(true);
            }
        });
    });
    const timeUp = sleep(Number(seconds) * 1000).then(() => false);
    await Promise.race([ended, timeUp]);
    const names = rootNames(await session.fsTree());
    for (const name of wanted) {
        const output = consoleOutput(consoleText, name);
        if (output !== null) {
            fs.writeFileSync(path.join(work, name), output);
        } else if (names.has(name)) {
            // The package hands out each file once only.
            fs.writeFileSync(path.join(work, name), await session.fsReadFile(name));
        }
    }
    return names.has(DONE) ? 0 : 2;
}

// The emulator runs from timers of its own, so its failures arrive here. Its default
// report quotes the whole one-line emulator script, too long to reach the log whole.
// Only a trap inside the emulator's WebAssembly (its known faults: a call through a
// null function, an "unreachable") asks for the session to be run again; an error of
// this script's own fails it.
process.on("uncaughtException", (error) => {
    const message = error && error.message ? error.message : String(error);
    const trapped = error instanceof WebAssembly.RuntimeError;
    process.stdout.write(`\n${trapped ? "emulator fault" : "runner error"}: ${message}\n`);
    process.exit(trapped ? 3 : 1);
});

main().then(
    (status) => process.exit(status),
    (error) => {
        process.stdout.write(`\n${error && error.stack ? error.stack : error}\n`);
        process.exit(1);
    },
);
