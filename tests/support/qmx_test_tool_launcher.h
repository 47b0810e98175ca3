#pragma once

// The main of the tools' test launchers:
//
//   <tool>_sandboxed <sandbox path> [options] <tool arguments...>
//
// runs the tool's command in this process, inside the test's registry sandbox, which the
// shipped tool knows nothing of; the command sees its own name first, as the shipped tool
// does. The options serve a launcher started in a console of its own:
//   --console-cp <code page>  sets the console's output code page first
//   --ctrl-c <event name>     presses Ctrl+C in the console once the named event is set
//   --screen <file>           once the command has returned, writes the console's screen
//                             to the file as UTF-16 with a byte-order mark, one CR LF line
//                             per row up to the last row written, without trailing blanks
// Exits with 2 when the sandbox cannot be adopted or an option cannot be carried out.
using ToolCommand = int (*)(int argc, const wchar_t* const* argv);
int runToolSandboxed(int argc, wchar_t** argv, ToolCommand command);
