// Stands in for a browser in the open_url tests. Registered as a URL scheme's handler with the
// command line
//     "url_recorder.exe" "OUTPUT" "%1"
// it writes what the shell put in place of %1 (the rest of its command line, without the quotes
// around it) to OUTPUT as UTF-8. The raw command line is read, not an argument vector, so the
// recording shows exactly what arrived.

#include "platform/windows/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// Skips one argument at `pos`, quoted or not; returns where the next one starts.
std::size_t skip_argument(std::wstring_view line, std::size_t pos) {
    if (pos < line.size() && line[pos] == L'"') {
        const std::size_t close = line.find(L'"', pos + 1);
        pos = close == std::wstring_view::npos ? line.size() : close + 1;
    } else {
        while (pos < line.size() && line[pos] != L' ') {
            ++pos;
        }
    }
    while (pos < line.size() && line[pos] == L' ') {
        ++pos;
    }
    return pos;
}

} // namespace

int main() {
    const std::wstring_view line = GetCommandLineW();
    const std::size_t output_start = skip_argument(line, 0);
    if (output_start >= line.size() || line[output_start] != L'"') {
        return 2;
    }
    const std::size_t output_end = line.find(L'"', output_start + 1);
    if (output_end == std::wstring_view::npos) {
        return 2;
    }
    const std::wstring output(line.substr(output_start + 1, output_end - output_start - 1));
    std::wstring_view url = line.substr(std::min(line.size(), output_end + 2));
    if (url.size() >= 2 && url.front() == L'"' && url.back() == L'"') {
        url = url.substr(1, url.size() - 2);
    }

    // Written beside the output and renamed into place, so the test never reads half a recording.
    const std::wstring partial = output + L".partial";
    FILE* file = _wfopen(partial.c_str(), L"wb");
    if (file == nullptr) {
        return 3;
    }
    const std::string text = varn::wide_to_utf8_lossy(url);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        return 3;
    }
    return MoveFileExW(partial.c_str(), output.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
