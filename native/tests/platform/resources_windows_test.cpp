#include "base/identity.h"
#include "check.h"

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

namespace varn {
namespace {

namespace fs = std::filesystem;

// The stub is linked with the application's resources and subsystem, the same way as the app.
fs::path stub_program() {
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return fs::path(buffer).parent_path() / L"varn_resource_stub.exe";
}

struct ModuleDeleter {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using ModulePtr = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter>;

ModulePtr load_stub_resources() {
    return ModulePtr(LoadLibraryExW(stub_program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

std::string_view resource_bytes(HMODULE module, const wchar_t* name, const wchar_t* type) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) {
        return {};
    }
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded == nullptr ? nullptr : LockResource(loaded);
    if (data == nullptr) {
        return {};
    }
    return {static_cast<const char*>(data), SizeofResource(module, found)};
}

VARN_TEST(the_version_resource_names_the_product) {
    const std::wstring path = stub_program().native();
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    std::vector<BYTE> info(size);
    if (!check.expect(size > 0 && GetFileVersionInfoW(path.c_str(), 0, size, info.data()),
                      "version info is found")) {
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (check.expect(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) &&
                         fixed_size >= sizeof(VS_FIXEDFILEINFO),
                     "the fixed part is present")) {
        check.expect_eq(fixed->dwSignature, DWORD{0xFEEF04BD}, "signature");
        check.expect_eq(fixed->dwFileVersionMS, DWORD{MAKELONG(2, 0)}, "file version 0.2");
        check.expect_eq(fixed->dwFileVersionLS, DWORD{MAKELONG(0, 0)}, "file version .0.0");
        check.expect_eq(fixed->dwProductVersionMS, DWORD{MAKELONG(2, 0)}, "product version 0.2");
        check.expect_eq(fixed->dwProductVersionLS, DWORD{MAKELONG(0, 0)}, "product version .0.0");
    }
    struct Translation {
        WORD language;
        WORD code_page;
    }* translation = nullptr;
    UINT translation_size = 0;
    if (!check.expect(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                                     reinterpret_cast<void**>(&translation), &translation_size) &&
                          translation_size >= sizeof(Translation),
                      "a translation is listed")) {
        return;
    }
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->code_page);
    struct Case {
        const wchar_t* name;
        std::wstring value;
    };
    const std::wstring version(identity::version.begin(), identity::version.end());
    const std::vector<Case> cases{
        {L"ProductName", L"VARN Hub"}, {L"FileDescription", L"VARN Hub"}, {L"CompanyName", L"ombrel"},
        {L"FileVersion", version},     {L"ProductVersion", version},
    };
    for (const auto& c : cases) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring query = std::wstring(block) + c.name;
        const bool found =
            VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length);
        check.expect_eq(found && value != nullptr ? std::wstring_view(value)
                                                  : std::wstring_view(L"(missing)"),
                        std::wstring_view(c.value), check::describe(std::wstring_view(c.name)));
    }
}

VARN_TEST(the_application_uses_the_gui_subsystem) {
    std::ifstream in(stub_program(), std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    if (!check.expect(image.size() >= sizeof dos, "the program is readable")) {
        return;
    }
    std::memcpy(&dos, image.data(), sizeof dos);
    const auto offset = static_cast<std::size_t>(dos.e_lfanew);
    if (!check.expect(dos.e_magic == IMAGE_DOS_SIGNATURE && offset + sizeof nt <= image.size(),
                      "a PE image")) {
        return;
    }
    std::memcpy(&nt, image.data() + offset, sizeof nt);
    check.expect_eq(nt.Signature, DWORD{IMAGE_NT_SIGNATURE}, "PE signature");
    check.expect_eq(nt.OptionalHeader.Subsystem, WORD{IMAGE_SUBSYSTEM_WINDOWS_GUI}, "subsystem");
}

VARN_TEST(the_manifest_asks_for_common_controls_6_and_per_monitor_dpi) {
    const ModulePtr module = load_stub_resources();
    if (!check.expect(module != nullptr, "the program loads as data")) {
        return;
    }
    const std::string_view manifest =
        resource_bytes(module.get(), CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    check.expect(manifest.find("name=\"Microsoft.Windows.Common-Controls\"") != std::string_view::npos,
                 "the manifest names the common controls");
    check.expect(manifest.find("version=\"6.0.0.0\"") != std::string_view::npos, "at version 6.0.0.0");
    check.expect(manifest.find(">PerMonitorV2") != std::string_view::npos, "per-monitor DPI awareness, v2");
}

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colour_count;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

VARN_TEST(the_application_icon_has_six_sizes_in_32_bit_colour) {
    const ModulePtr module = load_stub_resources();
    if (!check.expect(module != nullptr, "the program loads as data")) {
        return;
    }
    const std::string_view group = resource_bytes(module.get(), MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    if (!check.expect(group.size() >= 6, "icon group 1 exists")) {
        return;
    }
    WORD count = 0;
    std::memcpy(&count, group.data() + 4, sizeof count);
    if (!check.expect(group.size() >= 6 + count * sizeof(GroupIconEntry), "the group lists its images")) {
        return;
    }
    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        GroupIconEntry entry{};
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        const int size = entry.width == 0 ? 256 : entry.width;
        sizes.insert(size);
        check.expect_eq(entry.bit_count, WORD{32},
                        "bits per pixel of the " + std::to_string(size) + " px image");
        check.expect(!resource_bytes(module.get(), MAKEINTRESOURCEW(entry.id), RT_ICON).empty(),
                     "the " + std::to_string(size) + " px image is present");
    }
    check.expect(sizes == std::set<int>{16, 24, 32, 48, 64, 256}, "images of 16, 24, 32, 48, 64 and 256 px");
}

} // namespace
} // namespace varn
