#pragma once

#include "qmx_call_frame.h"
#include "qmx_handles.h"
#include "qmx_wchar_string.h"

#include <windows.h>

// DLLs loaded at run time, only ever from folders the product trusts: never from the
// current directory or a folder on PATH, where anyone who can drop a file would get their
// code run inside the host.
namespace qmx
{
// What a DLL is loaded for.
enum class ModuleUse
{
    // Its code runs (its entry point, the functions it exports). Its own imports are
    // looked for only in its folder and the system folder.
    Code,
    // Only its bitmaps and icons are read: it is mapped as an image resource, so none of
    // its code runs. One mapping of each file is shared by every holder in the module
    // that links this library, and a file replaced on disk (another last-write time,
    // creation time or size) is mapped afresh.
    Pictures,
};

// Loads the DLL strName. A full path ("C:\..." or "\\server\...") is loaded as it is. Any
// other name is looked for in these folders, in this order, and the first that holds a
// file of that name is used: the folder of the module that holds this library (a DLL's
// own folder, for a DLL built with it), the program's folder, the system folder.
// Returns the module, which the caller lets go with releaseModule (CQMXModuleHandle), with
// the full path of its file in strLoadedFrom (for Code, the file
// the platform says the module is); or null, with strLoadedFrom untouched and the last
// error set: ERROR_MOD_NOT_FOUND (Code) or ERROR_FILE_NOT_FOUND (Pictures) when no such
// file is there, the platform's error when the file found cannot be loaded.
HMODULE loadTrustedModule(const CQMXWCharString& strName, ModuleUse use, CQMXWCharString& strLoadedFrom);

// One of the system's own libraries ("shlwapi.dll"), loaded for its code from the system
// folder and nowhere else; as loadTrustedModule otherwise.
HMODULE loadSystemModule(const wchar_t* szName, CQMXWCharString& strLoadedFrom);

// Names the file a DLL was loaded from in the EXIT record of the load's trace:
// "Loaded <file>". Never fails the load: without memory for the note it is left out.
void noteLoaded(const CQMXTraceNote& note, const CQMXWCharString& strFile) noexcept;
}
