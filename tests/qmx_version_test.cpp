// The version of every shipped DLL and program, as installers and the file's properties
// read it: the version resource and the image version of the PE header, both the one of
// qmx_version.h.
#include "qmx_test_process.h"

#include "qmx_handles.h"
#include "qmx_version.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace
{
struct Shipped
{
    const wchar_t* szFile;
    const wchar_t* szDescription;
};
// The binaries beside this program that ship in the SDK's bin folder.
const Shipped kShipped[] = {
    { L"qmx_window.dll", L"Window layer" },
    { L"zpk_banner.dll", L"Product banner control" },
    { L"qmx_brill_res.dll", L"Sample common resources for system types 0 and 2" },
    { L"qmx_brisko_res2.dll", L"Sample common resources for system type 1" },
    { L"zpk_brill_res.dll", L"Sample brand resources for system types 0 and 2" },
    { L"zpk_brisko_res.dll", L"Sample brand resources for system type 1" },
    { L"hb_res.dll", L"Sample product resources" },
    { L"qmxreg.exe", L"Registry text file tool" },
    { L"qmxpolicy.exe", L"Policy settings tool" },
    { L"qmxlog.exe", L"Diagnostics log tool" },
    { L"qmx_banner_demo.exe", L"Banner demo host" },
};

std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// The version resource of a file; empty when it has none.
std::vector<BYTE> versionResource(const std::wstring& path)
{
    DWORD dwHandle = 0;
    const DWORD cbSize = GetFileVersionInfoSizeW(path.c_str(), &dwHandle);
    std::vector<BYTE> resource(cbSize);
    if (cbSize == 0 || !GetFileVersionInfoW(path.c_str(), 0, cbSize, resource.data()))
    {
        resource.clear();
    }
    return resource;
}

// A text of the resource's US English, Unicode table; "<absent>" when it has none.
std::wstring versionText(std::vector<BYTE>& resource, const wchar_t* szName)
{
    void* pValue = nullptr;
    UINT cchValue = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + szName;
    if (!VerQueryValueW(resource.data(), query.c_str(), &pValue, &cchValue) || pValue == nullptr)
    {
        return L"<absent>";
    }
    return static_cast<const wchar_t*>(pValue);
}

const std::wstring kVersionText = L"" QMX_VERSION_TEXT;

TEST(VersionTest, EveryShippedBinaryCarriesTheProjectsVersionResource)
{
    for (const Shipped& shipped : kShipped)
    {
        SCOPED_TRACE(narrow(shipped.szFile));
        std::vector<BYTE> resource = versionResource(helperProgramPath(shipped.szFile));
        ASSERT_FALSE(resource.empty());

        VS_FIXEDFILEINFO* pFixed = nullptr;
        UINT cbFixed = 0;
        ASSERT_TRUE(VerQueryValueW(resource.data(), L"\\", reinterpret_cast<void**>(&pFixed), &cbFixed));
        ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), cbFixed);
        EXPECT_EQ(VS_FFI_SIGNATURE, pFixed->dwSignature);
        EXPECT_EQ(static_cast<DWORD>(MAKELONG(QMX_VERSION_MINOR, QMX_VERSION_MAJOR)), pFixed->dwFileVersionMS);
        EXPECT_EQ(static_cast<DWORD>(MAKELONG(0, QMX_VERSION_PATCH)), pFixed->dwFileVersionLS);
        EXPECT_EQ(pFixed->dwFileVersionMS, pFixed->dwProductVersionMS);
        EXPECT_EQ(pFixed->dwFileVersionLS, pFixed->dwProductVersionLS);
        const bool bProgram = std::wstring(shipped.szFile).find(L".exe") != std::wstring::npos;
        EXPECT_EQ(static_cast<DWORD>(bProgram ? VFT_APP : VFT_DLL), pFixed->dwFileType);

        const std::wstring file = shipped.szFile;
        EXPECT_EQ(kVersionText, versionText(resource, L"FileVersion"));
        EXPECT_EQ(kVersionText, versionText(resource, L"ProductVersion"));
        EXPECT_EQ(L"Brisko", versionText(resource, L"CompanyName"));
        EXPECT_EQ(L"zpk_banner", versionText(resource, L"ProductName"));
        EXPECT_EQ(shipped.szDescription, versionText(resource, L"FileDescription"));
        EXPECT_EQ(file, versionText(resource, L"OriginalFilename"));
        EXPECT_EQ(file.substr(0, file.rfind(L'.')), versionText(resource, L"InternalName"));
    }
}

// The image version fields of a file's PE header, as major.minor; empty when the file is
// no PE image.
std::wstring imageVersion(const std::wstring& path)
{
    const qmx::CQMXFileHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::vector<BYTE> header(4096);
    DWORD cbRead = 0;
    if (!file.valid() || !ReadFile(file.get(), header.data(), static_cast<DWORD>(header.size()), &cbRead, nullptr))
    {
        return L"";
    }
    const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(header.data());
    if (cbRead < sizeof(IMAGE_DOS_HEADER) || pDos->e_magic != IMAGE_DOS_SIGNATURE ||
        static_cast<DWORD>(pDos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > cbRead)
    {
        return L"";
    }
    const BYTE* pNt = header.data() + pDos->e_lfanew;
    // The optional header's magic tells a 64-bit image from a 32-bit one; their version
    // fields lie at different offsets.
    const auto* pNt64 = reinterpret_cast<const IMAGE_NT_HEADERS64*>(pNt);
    const auto* pNt32 = reinterpret_cast<const IMAGE_NT_HEADERS32*>(pNt);
    if (pNt64->Signature != IMAGE_NT_SIGNATURE)
    {
        return L"";
    }
    if (pNt64->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    {
        return std::to_wstring(pNt64->OptionalHeader.MajorImageVersion) + L"." +
               std::to_wstring(pNt64->OptionalHeader.MinorImageVersion);
    }
    return std::to_wstring(pNt32->OptionalHeader.MajorImageVersion) + L"." +
           std::to_wstring(pNt32->OptionalHeader.MinorImageVersion);
}

TEST(VersionTest, EveryShippedBinaryHasTheVersionAsItsImageVersion)
{
    const std::wstring expected = std::to_wstring(QMX_VERSION_MAJOR) + L"." + std::to_wstring(QMX_VERSION_MINOR);
    for (const Shipped& shipped : kShipped)
    {
        SCOPED_TRACE(narrow(shipped.szFile));
        EXPECT_EQ(expected, imageVersion(helperProgramPath(shipped.szFile)));
    }
}
}
