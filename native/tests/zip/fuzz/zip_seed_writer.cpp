// Writes the fuzz target's seed corpus: small valid archives that reach every decoder and the
// interesting parts of the format (ZIP64, data descriptors, links, folders, name encodings).

#include "../zip_writer.h"

#include <bzlib.h>

#include <fstream>
#include <iostream>
#include <string>

using varn::zip::testing::compress;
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

void save(const std::string& folder, const std::string& name, const ZipWriter& writer,
          bool zip64_end = false) {
    const auto bytes = writer.finish(zip64_end);
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// bzip2 at level 1 (blocks of 100 000 bytes), so that a small seed holds several blocks.
std::string bzip2_small_blocks(const std::string& data) {
    auto size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                             static_cast<unsigned>(data.size()), 1, 0, 0);
    out.resize(size);
    return out;
}

// Seeds of the decoders' target: a selector byte, a byte of extra bounds, then a raw deflate
// stream or a bzip2 stream of several small blocks.
void save_decoder_seeds(const std::string& folder) {
    std::string repetitive;
    for (int i = 0; repetitive.size() < 250'000; ++i) {
        repetitive += "block " + std::to_string(i % 5) + (i % 7 == 0 ? " seven\n" : " ");
    }
    const std::pair<std::string, std::string> seeds[] = {
        {"deflate", std::string("\x00\x00") + compress(8, sample())},
        {"bzip2", std::string("\x01\x02") + bzip2_small_blocks(repetitive)},
    };
    for (const auto& [name, bytes] : seeds) {
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// Seeds of the read-ahead's target: five bytes that pick its limits, pieces and ending, then a
// stream: archives of the methods it decodes (one cut short), one that ends in a large entry of
// zeros, and a run of empty local headers.
void save_read_ahead_seeds(const std::string& folder) {
    ZipWriter methods;
    methods.add("stored.txt", sample(), 0);
    methods.add("deflated.txt", sample(), 8);
    methods.add("empty", "", 8);
    methods.add("lzma.txt", sample(), 14);
    methods.add("after.txt", "still followed", 0);
    const auto archive = methods.finish();
    ZipWriter zeros;
    zeros.add("first.txt", "a small one first", 0);
    zeros.add("zeros.bin", std::string(std::size_t{1} << 20, '\0'), 8);
    const auto zeros_archive = zeros.finish();
    std::string headers;
    for (int i = 0; i < 200; ++i) {
        headers += std::string("PK\x03\x04\x14", 5) + std::string(25, '\0');
    }
    const std::pair<std::string, std::string> seeds[] = {
        {"methods", std::string("\x08\x06\x00\x31\x00", 5) + std::string(archive.begin(), archive.end())},
        {"held", std::string("\x03\x06\x02\x21\x01", 5) + std::string(archive.begin(), archive.end())},
        {"cut", std::string("\x06\x06\x00\x41\x00", 5) + std::string(archive.begin(), archive.end() - 200)},
        {"zeros",
         std::string("\x05\x06\x01\x31\x01", 5) + std::string(zeros_archive.begin(), zeros_archive.end())},
        {"headers", std::string("\x02\x03\x03\x21\x00", 5) + headers},
    };
    for (const auto& [name, bytes] : seeds) {
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::cerr << "usage: zip_seed_writer <archive seed folder> [decoder seed folder] [read-ahead seed "
                     "folder]\n";
        return 2;
    }
    if (argc >= 3) {
        save_decoder_seeds(argv[2]);
    }
    if (argc == 4) {
        save_read_ahead_seeds(argv[3]);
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
    layout.add(WriterEntry{
        .name = "bundle/Contents/x.txt", .content = sample(), .method = 8, .data_descriptor = true});
    layout.add(WriterEntry{.name = "bundle/link", .content = "Contents/x.txt", .unix_mode = 0120777});
    layout.add(WriterEntry{.name = "caf\x82.txt", .content = "cp437"});
    layout.add(WriterEntry{.name = "\xc3\xa9t\xc3\xa9.txt", .content = "utf-8", .flags = 0x0800});
    save(folder, "layout.zip", layout);

    ZipWriter zip64;
    zip64.add(WriterEntry{.name = "big.txt", .content = sample(), .method = 8, .zip64 = true});
    zip64.add(WriterEntry{
        .name = "later.txt", .content = sample(), .method = 0, .data_descriptor = true, .zip64 = true});
    save(folder, "zip64.zip", zip64, true);
    return 0;
}
