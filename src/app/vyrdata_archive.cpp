// vyrdata list / cat / png: an archive inspected through the show's own
// directory, inflater and image decoders.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <png.h>

#include "app/vyrdata_commands.h"
#include "archive/archive.h"
#include "image/image.h"

namespace vyr {

Archive* OpenOrComplain(const char* fileName) {
    Archive* archive = OpenArchive(fileName);
    if (!archive) std::fprintf(stderr, "vyrdata: cannot open %s (error %d)\n", fileName, int(ArchiveError));
    return archive;
}

// The whole entry from the archive (a disk file of the same name is not
// consulted), read in pieces so that any size fits.
bool ReadWholeEntry(const char* name, std::vector<std::uint8_t>& out) {
    EntryFile file;
    AssignEntryFile(file, name);
    OpenArchiveEntryFile(file, 1);
    if (file.Kind == EntryKind::Closed) {
        std::fprintf(stderr, "vyrdata: no entry %s\n", name);
        return false;
    }
    std::int32_t size = EntryFileSize(file);
    out.resize(std::size_t(size));
    std::int32_t done = 0;
    bool ok = true;
    while (done < size) {
        std::int32_t want = size - done < EntryBufferSize ? size - done : EntryBufferSize;
        std::int32_t got = ReadEntryFile(file, out.data() + done, want);
        if (ArchiveError != 0 || got <= 0) {
            std::fprintf(stderr, "vyrdata: reading %s failed (error %d)\n", name, int(ArchiveError));
            ok = false;
            break;
        }
        done += got;
    }
    CloseEntryFile(file);
    return ok;
}

namespace {

bool EndsWith(const char* s, const char* suffix) {
    std::size_t n = std::strlen(s), m = std::strlen(suffix);
    if (n < m) return false;
    for (std::size_t i = 0; i < m; ++i) {
        char a = s[n - m + i], b = suffix[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool WritePng(const char* path, const Pixel565* pixels, std::uint32_t width, std::uint32_t height) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "vyrdata: cannot write %s\n", path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::fprintf(stderr, "vyrdata: writing %s failed\n", path);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            Pixel565 p = pixels[std::size_t(y) * width + x];
            std::uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            row[x * 3 + 0] = std::uint8_t(r << 3 | r >> 2);
            row[x * 3 + 1] = std::uint8_t(g << 2 | g >> 4);
            row[x * 3 + 2] = std::uint8_t(b << 3 | b >> 2);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

} // namespace

int VyrdataList(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vyrdata list ARCHIVE\n", stderr);
        return 2;
    }
    Archive* archive = OpenOrComplain(argv[1]);
    if (!archive) return 1;
    std::printf("%-32s %6s %10s %10s %7s\n", "name", "method", "packed", "size", "restart");
    for (ArchiveEntry* e = archive->Entries; e; e = e->Next)
        std::printf("%-32s %6d %10d %10d %7d\n", e->Name, int(e->Method), int(e->CompressedSize), int(e->Size),
                    int(e->RestartPointCount));
    return 0;
}

int VyrdataCat(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: vyrdata cat ARCHIVE NAME\n", stderr);
        return 2;
    }
    if (!OpenOrComplain(argv[1])) return 1;
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeEntry(argv[2], bytes)) return 1;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int VyrdataPng(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fputs("usage: vyrdata png ARCHIVE NAME OUT.png [W H]\n", stderr);
        return 2;
    }
    if (!OpenOrComplain(argv[1])) return 1;
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeEntry(argv[2], bytes)) return 1;
    long width = 0, height = 0;
    if (argc == 6) {
        width = std::strtol(argv[4], nullptr, 10);
        height = std::strtol(argv[5], nullptr, 10);
    }
    std::vector<Pixel565> pixels;
    if (EndsWith(argv[2], ".pcx")) {
        if (bytes.size() < 896) {
            std::fprintf(stderr, "vyrdata: %s is too short for a PCX picture\n", argv[2]);
            return 1;
        }
        auto get16 = [&](std::size_t at) { return long(bytes[at] | bytes[at + 1] << 8); };
        width = get16(8) - get16(4) + 1;
        height = get16(10) - get16(6) + 1;
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
            std::fprintf(stderr, "vyrdata: bad PCX picture size\n");
            return 1;
        }
        std::vector<std::uint8_t> indices(std::size_t(width * height), 0);
        DecodePcx(bytes.data(), bytes.size(), indices.data(), indices.size());
        pixels.resize(indices.size());
        IndexToPixel565(indices.data(), pixels.data(), std::int32_t(indices.size() * 2));
    } else {
        if (bytes.size() < 18) {
            std::fprintf(stderr, "vyrdata: %s is too short for a .vqi picture\n", argv[2]);
            return 1;
        }
        if (argc != 6) {
            width = bytes[12] | bytes[13] << 8;
            height = bytes[14] | bytes[15] << 8;
        }
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
            std::fprintf(stderr, "vyrdata: bad picture size %ldx%ld\n", width, height);
            return 1;
        }
        pixels.assign(std::size_t(width * height), 0);
        DecodeVqi(bytes.data(), bytes.size(), pixels.data(), pixels.size());
    }
    return WritePng(argv[3], pixels.data(), std::uint32_t(width), std::uint32_t(height)) ? 0 : 1;
}

} // namespace vyr
