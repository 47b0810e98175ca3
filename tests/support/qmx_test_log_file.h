#pragma once

#include "qmx_test_registry_sandbox.h"
#include "qmx_test_temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A UTF-16 log file as read back from disk.
struct TestLogFile
{
    bool bExists = false;
    bool bByteOrderMark = false;  // the file starts with FF FE
    bool bEndsWithCrLf = true;    // the last line is complete
    std::vector<std::wstring> lines;  // without their CR LF
};

// Reads the file; the thread's last error is left as it was.
TestLogFile readTestLogFile(const std::wstring& path);

// The files of a rotated log, oldest first: its copies from the one with the highest
// number that follows ".1" without a gap down to ".1", then the log itself if it exists.
std::vector<std::wstring> rotatedTestLogPaths(const std::wstring& path);

// The number of CR LF-ended lines of a log file, counted without keeping them (Wine's heap
// checks make a vector of many strings slow).
size_t countTestLogLines(const std::wstring& path);

// printf-style text formatted with the counted StringCchVPrintfW into 256 units; a longer
// result is cut there.
std::wstring formattedText(const wchar_t* szFormat, ...);

// A handle as the records print one: "0x" and its low 32 bits in lower-case hexadecimal.
std::wstring handleText(const void* pHandle);

// cCharacters emoji (U+1F600), two UTF-16 units each.
std::wstring emojiText(size_t cCharacters);
// Whether every surrogate of the text is half of a pair.
bool isWellFormedUtf16(const std::wstring& text);

// A log line without its leading "<time>: " part.
std::wstring withoutTimestamp(const std::wstring& line);

// Values of HKEY_LOCAL_MACHINE\SOFTWARE\Brisko\Logs (inside the sandbox).
void setLogValue(const wchar_t* szName, unsigned long ulValue);
void setLogValue(const wchar_t* szName, const std::wstring& text);
void deleteLogValue(const wchar_t* szName);
void deleteLogsKey();

// A log line with the line number of its source part replaced by "#", so tests need not
// follow the code's line numbers: "<qmx_buffer.h, 88> " becomes "<qmx_buffer.h, #> ".
std::wstring withoutLineNumber(const std::wstring& line);

// The line of an EXCEPTION_BAD record of this program with a message and a source file,
// its line number replaced by "#".
std::wstring exceptionLine(const std::wstring& message, const std::wstring& sourceFile);
// The same for a record that names its class and method ("CQMXIni::setProfileString")
// and carries an error code (0 and 0xFFFFFFFF show no error part).
std::wstring methodExceptionLine(const std::wstring& method, const std::wstring& message,
                                 unsigned long ulErrorCode, const std::wstring& sourceFile);
// The ENTRY or EXIT line of a traced method ("CQMXFlags::hasFlags") with its result part
// ("" or for example "<Passed> "), its line number replaced by "#".
std::wstring traceLine(const wchar_t* szType, const std::wstring& method, const wchar_t* szResult,
                       const std::wstring& sourceFile);

// The same for a CQMXBadArgException.
std::wstring badArgumentLine(const std::wstring& argument, const std::wstring& reason,
                             const std::wstring& sourceFile);

// The module name the filter derives for this test program ("qmx_logging_test" and so on).
std::wstring testModuleName();

// A sandboxed registry and a temporary folder, with "Logging" 1 and "TextOutput"
// naming log.txt in that folder; the detail mask is left at its default.
class LoggingTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // The log's lines without their timestamps.
    std::vector<std::wstring> logLines() const;
    // The same, also without the line numbers of their source parts.
    std::vector<std::wstring> logLinesWithoutLineNumbers() const;
    // The lines (without line numbers) written since the last call.
    std::vector<std::wstring> newLogLines();
    // Sets "LogDetail" and, with bTracing, "DynamicLogging" 1 (read once per process).
    void enableDetail(unsigned long ulDetail, bool bTracing = false);
    // Sets "MaxLogFileNum" and "MaxLogFileSize" (with "DynamicLogging" 2, which they need)
    // and reads them, as the first traced call of a process does.
    void setRotationLimits(unsigned long ulMaxCopies, unsigned long ulMaxSizeKiB);

    CTestRegistrySandbox m_sandbox;
    CTestTempDir m_temp;
    std::wstring m_logPath;

private:
    size_t m_cSeenLines = 0;
};
