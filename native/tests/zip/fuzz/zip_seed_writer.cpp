// Writes the fuzz target's seed corpus: small valid archives that reach every decoder and the
// interesting parts of the format (ZIP64, data descriptors, links, folders, name encodings).

#include "../zip_writer.h"

#include <fstream>
#include <iostream>
#include <string>

using varn::zip::testing::WriterEntry;
using varn::zip::testing::ZipWriter;

namespace {

std::string sample() {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "line " + std::to_string(i * 7 % 13) + " of the sample, repeated now and then\n";
    }
    return text;
}

void save(const std::string& folder, const std::string& name, const ZipWriter& writer, bool zip64_end = false) {
    const auto bytes = writer.finish(zip64_end);
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zip_seed_writer <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    for (const std::uint16_t method : {0, 8, 12, 14, 93, 95}) {
        ZipWriter writer;
        writer.add("data/sample.txt", sample(), method);
        writer.add("data/empty.bin", "", method);
        save(folder, "method-" + std::to_string(method) + ".zip", writer);
    }
    ZipWriter no_marker;
    no_marker.add(WriterEntry{.name = "a.txt", .content = sample(), .method = 14, .lzma_end_marker = false});
    save(folder, "lzma-no-end-marker.zip", no_marker);

    ZipWriter layout;
    layout.add(WriterEntry{.name = "bundle/", .unix_mode = 040755});
    layout.add(WriterEntry{.name = "bundle/Contents/x.txt", .content = sample(), .method = 8, .data_descriptor = true});
    layout.add(WriterEntry{.name = "bundle/link", .content = "Contents/x.txt", .unix_mode = 0120777});
    layout.add(WriterEntry{.name = "caf\x82.txt", .content = "cp437"});
    layout.add(WriterEntry{.name = "\xc3\xa9t\xc3\xa9.txt", .content = "utf-8", .flags = 0x0800});
    save(folder, "layout.zip", layout);

    ZipWriter zip64;
    zip64.add(WriterEntry{.name = "big.txt", .content = sample(), .method = 8, .zip64 = true});
    zip64.add(WriterEntry{.name = "later.txt", .content = sample(), .method = 0, .data_descriptor = true, .zip64 = true});
    save(folder, "zip64.zip", zip64, true);
    return 0;
}
