#pragma once

#include <string>

// Prints the last ulLines lines of the UTF-16 log file at path (its byte-order mark left
// out), oldest first, continuing into its rotated copies (path.1 the newest, path.2, ...,
// as far as they exist) when the file holds fewer; a last line without CR LF counts as a
// line. With bFollow then prints whatever is appended to the file, also after the file was
// rotated (renamed to path.1 and made anew, by whichever process), until Ctrl+C or
// Ctrl+Break; the file may be missing at first. Files are opened sharing every access, so
// writers and their rotation never wait for the reader. Returns the exit code: 1, after a
// reason on standard error, when there is no file to print without bFollow or the output
// refuses the text.
int tailLog(const std::wstring& path, unsigned long ulLines, bool bFollow);
