#pragma once

// The names the product family's registry keys and folders are built from.
namespace qmx
{
inline constexpr const wchar_t* kVendorName = L"Brisko";
inline constexpr const wchar_t* kFamilyName = L"Orchardpoint";
inline constexpr const wchar_t* kCommonProductName = L"QMX Common";
}
