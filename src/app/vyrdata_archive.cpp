// vyrdata list / cat / png: an archive inspected through the show's own
// directory, inflater and image decoders.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <png.h>

#include "app/startup.h"
#include "app/vyrdata_commands.h"
#include "app/offline.h"
#include "archive/archive.h"
#include "host/icon.h"
#include "image/image.h"

namespace vyr {

// Opens an archive for a vyrdata command and prints any problem on stderr. A damaged archive that
// still has readable entries is returned, with *damaged set when the caller passed a flag. An
// archive with no entries, or one that could not be opened, gives nullptr.
Archive* OpenOrComplain(const char* fileName, bool* damaged) {
    Archive* archive = OpenArchive(fileName);
    bool usable = false;
    const char* problem = ArchiveProblem(fileName, archive, usable);
    if (damaged) *damaged = problem != nullptr;
    if (problem) std::fprintf(stderr, "vyrdata: %s: %s\n", fileName, problem);
    return usable ? archive : nullptr;
}

// The whole entry from the archive (a disk file of the same name is not
// consulted), read in pieces so that any size fits.
bool ReadWholeEntry(const char* name, std::vector<std::uint8_t>& out) {
    EntryFile file;
    AssignEntryFile(file, name);
    // When no entry by that name opens, the file is left in the Closed kind tested next.
    OpenArchiveEntryFile(file, 1);
    if (file.Kind == EntryKind::Closed) {
        std::fprintf(stderr, "vyrdata: no entry %s in the archive\n", name);
        return false;
    }
    std::int32_t size = EntryFileSize(file);
    // Sized up front from the entry's recorded size; after a failed read, the part beyond what was
    // read stays zero.
    out.resize(std::size_t(size));
    std::int32_t done = 0;
    bool ok = true;
    while (done < size) {
        // Each read asks for at most EntryBufferSize bytes. With a buffer of 4096 and an entry of
        // 10000 bytes, the reads ask for 4096, 4096 and 1808.
        std::int32_t want = size - done < EntryBufferSize ? size - done : EntryBufferSize;
        std::int32_t got = ReadEntryFile(file, out.data() + done, want);
        // A read that returns nothing before the size is reached is reported as InflateInputEnded
        // when the archive set no error of its own.
        if (ArchiveError != 0 || got <= 0) {
            std::fprintf(stderr, "vyrdata: %s: %s\n", name, ArchiveErrorText(ArchiveError ? ArchiveError : InflateInputEnded));
            ok = false;
            break;
        }
        done += got;
    }
    // Reached on success and failure alike, so an opened entry is always closed.
    CloseEntryFile(file);
    return ok;
}

namespace {

// Only s is lowered, so suffix must be given in lower case: TITLE.PCX matches .pcx, but a suffix
// of .PCX never matches.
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
        std::fprintf(stderr, "vyrdata: cannot write %s: %s\n", path, std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by longjmp back to this point, and failed creation takes the same
    // path. It destroys whatever was made, closes the file and returns false.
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
            // Each 565 channel is widened to 8 bits by repeating its top bits in the low ones, so
            // full scale reaches 255. Red 31 gives 248 | 7 = 255, green 63 gives 252 | 3 = 255,
            // and 0 stays 0.
            std::uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            row[x * 3 + 0] = std::uint8_t(r << 3 | r >> 2);
            row[x * 3 + 1] = std::uint8_t(g << 2 | g >> 4);
            row[x * 3 + 2] = std::uint8_t(b << 3 | b >> 2);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // errno is saved right after the flush so a flush failure is named by its own error; when only
    // fclose fails, fclose's errno is used.
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    const int error = errno;
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "vyrdata: cannot write %s: %s\n", path, std::strerror(ok ? errno : error));
        return false;
    }
    return true;
}

// A width or height given on the command line: a whole decimal number.
bool ParseSide(const char* text, long& out) {
    // Allows at most five digits, so the value never exceeds 99999. An empty string, a sign or any
    // non-digit fails, and zero is rejected by the final test.
    if (!*text || std::strlen(text) > 5) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    out = std::strtol(text, nullptr, 10);
    return out > 0;
}

} // namespace

int VyrdataList(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vyrdata list ARCHIVE\n", stderr);
        return 2;
    }
    bool damaged = false;
    Archive* archive = OpenOrComplain(argv[1], &damaged);
    if (!archive) return 1;
    std::printf("%-32s %6s %10s %10s %7s\n", "name", "method", "packed", "size", "restart");
    // One row per entry in list order, with the same field widths as the header row.
    for (ArchiveEntry* e = archive->Entries; e; e = e->Next)
        std::printf("%-32s %6d %10d %10d %7d\n", e->Name, int(e->Method), int(e->CompressedSize), int(e->Size),
                    int(e->RestartPointCount));
    // A damaged archive's list is what could be read of it: not a success.
    return damaged ? 1 : 0;
}

int VyrdataCat(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: vyrdata cat ARCHIVE NAME\n", stderr);
        return 2;
    }
    // Only the null test is used here; the entry read that follows takes no archive argument.
    if (!OpenOrComplain(argv[1])) return 1;
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeEntry(argv[2], bytes)) return 1;
    // A failed write is reported once, for all commands, by main.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
}

int VyrdataIcon(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vyrdata icon OUT.png\n", stderr);
        return 2;
    }
    // Static, so the icon buffer is kept off the stack; it is drawn afresh on each call.
    static Pixel565 icon[kIconSize * kIconSize];
    DrawShowIcon(icon);
    if (!WritePng565(argv[1], icon, kIconSize, kIconSize)) {
        std::fprintf(stderr, "vyrdata: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

int VyrdataPng(int argc, char** argv) {
    // Four arguments convert the entry at its own size; six also demand that the given size
    // matches it.
    if (argc != 4 && argc != 6) {
        std::fputs("usage: vyrdata png ARCHIVE NAME OUT.png [W H]\n", stderr);
        return 2;
    }
    if (!OpenOrComplain(argv[1])) return 1;
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeEntry(argv[2], bytes)) return 1;
    long width = 0, height = 0, wantWidth = 0, wantHeight = 0;
    // The size is parsed only after the entry is read, so a missing entry is reported before a bad
    // size.
    if (argc == 6 && (!ParseSide(argv[4], wantWidth) || !ParseSide(argv[5], wantHeight))) {
        std::fprintf(stderr, "vyrdata: the size must be two whole numbers (1 to 99999), not \"%s %s\"\n", argv[4],
                     argv[5]);
        return 2;
    }
    // Reads a little-endian 16-bit value. It is used only after the length checks below ensure the
    // header bytes exist.
    auto get16 = [&](std::size_t at) { return long(bytes[at] | bytes[at + 1] << 8); };
    std::vector<Pixel565> pixels;
    const bool pcx = EndsWith(argv[2], ".pcx");
    if (!pcx && !EndsWith(argv[2], ".vqi")) {
        std::fprintf(stderr, "vyrdata: %s is not a picture: only .vqi and .pcx entries are\n", argv[2]);
        return 1;
    }
    if (pcx) {
        // Requires the first byte 10, encoding byte 1 and 8 bits per pixel.
        if (bytes.size() < 896 || bytes[0] != 10 || bytes[2] != 1 || bytes[3] != 8) {
            std::fprintf(stderr, "vyrdata: %s is not a picture: no run-length 8-bit PCX image\n", argv[2]);
            return 1;
        }
        // The header holds inclusive corner coordinates: a minimum of 0 and a maximum of 319 give
        // a width of 320.
        width = get16(8) - get16(4) + 1;
        height = get16(10) - get16(6) + 1;
    } else {
        // A .vqi entry needs at least 18 bytes, type byte 10 at offset 2, and its width and height
        // at offsets 12 and 14.
        if (bytes.size() < 18 || bytes[2] != 10) {
            std::fprintf(stderr, "vyrdata: %s is not a picture: no run-length true-colour image\n", argv[2]);
            return 1;
        }
        width = get16(12);
        height = get16(14);
    }
    // Each side is capped at 16384 so width * height stays well within long before the pixel
    // buffer is sized.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "vyrdata: %s is damaged: its header gives the size %ld x %ld\n", argv[2], width, height);
        return 1;
    }
    // A mismatch with the asked size exits 2, like a usage error, rather than 1.
    if (argc == 6 && (wantWidth != width || wantHeight != height)) {
        std::fprintf(stderr, "vyrdata: %s is %ld x %ld, not %ld x %ld\n", argv[2], width, height, wantWidth,
                     wantHeight);
        return 2;
    }
    // Pixels start at zero, so any region the decoder does not fill is written as black.
    pixels.assign(std::size_t(width * height), 0);
    if (pcx) {
        std::vector<std::uint8_t> indices(pixels.size(), 0);
        DecodePcx(bytes.data(), bytes.size(), indices.data(), indices.size());
        IndexToPixel565(indices.data(), pixels.data(), std::int32_t(indices.size() * 2));
    } else {
        DecodeVqi(bytes.data(), bytes.size(), pixels.data(), pixels.size());
    }
    // Exits 0 only when the PNG was fully written and its file closed.
    return WritePng(argv[3], pixels.data(), std::uint32_t(width), std::uint32_t(height)) ? 0 : 1;
}

} // namespace vyr
