#include "datagen/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace vyr::datagen {

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

constexpr std::uint32_t WindowSize = 32768;
constexpr std::uint32_t PointHeader = 16;

// The index group of one entry: its name, its points, the end mark. windowBytes[i] is
// how many bytes of history point i carries.
struct Group {
    std::size_t entry = 0;
    std::vector<ZipRestartPoint> points;
    std::vector<std::uint32_t> windowBytes;
};

std::uint32_t GroupCost(const std::string& name, std::size_t pointCount) {
    return static_cast<std::uint32_t>(name.size() + 1 + PointHeader * pointCount + 1);
}

// History bytes [pos - n, pos) go to their window offsets (position mod 32 KiB); a
// stretch that wraps round the window's end becomes two chunks, so every chunk stays
// inside the window.
std::uint32_t WindowChunkBytes(std::uint32_t pos, std::uint32_t n) {
    if (n == 0) return 0;
    const std::uint32_t start = (pos - n) % WindowSize;
    return start + n > WindowSize ? 8 + n : 4 + n;
}

void PutWindowData(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::uint32_t pos,
                   std::uint32_t n) {
    std::uint32_t from = pos - n;
    while (n > 0) {
        const std::uint32_t off = from % WindowSize;
        const std::uint32_t len = std::min(n, WindowSize - off);
        Put16(out, off);
        Put16(out, len);
        out.insert(out.end(), data + from, data + from + len);
        from += len;
        n -= len;
    }
}

} // namespace

std::vector<std::uint8_t> DeflateWithFlushes(const std::uint8_t* data, std::size_t size,
                                             std::uint32_t flushInterval,
                                             std::vector<ZipRestartPoint>* flushPoints) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(size)) + 64);
    const std::size_t step = (flushInterval == 0 || size <= flushInterval) ? size : flushInterval;
    std::size_t done = 0;
    do {
        const std::size_t chunk = std::min(step, size - done);
        const bool last = done + chunk == size;
        z.next_in = const_cast<Bytef*>(data + done);
        z.avail_in = static_cast<uInt>(chunk);
        int rc;
        do {
            if (out.size() - z.total_out < 1024) out.resize(out.size() * 2);
            z.next_out = out.data() + z.total_out;
            z.avail_out = static_cast<uInt>(out.size() - z.total_out);
            rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        } while (last ? rc != Z_STREAM_END : (z.avail_in != 0 || z.avail_out == 0));
        done += chunk;
        // A full flush ends on a byte boundary with the history forgotten: decoding can
        // start afresh here.
        if (!last && flushPoints)
            flushPoints->push_back({static_cast<std::uint32_t>(z.total_out), static_cast<std::uint32_t>(z.total_in)});
    } while (done < size);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<std::uint8_t> WriteZip(const std::vector<Entry>& entries, const ZipOptions& options,
                                   std::vector<ZipEntryInfo>* infoOut) {
    std::vector<std::uint8_t> zip;
    std::vector<ZipEntryInfo> info(entries.size());

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.name.empty() || e.name.size() > 255) throw std::runtime_error("bad entry name: " + e.name);
        ZipEntryInfo& in = info[i];
        in.Size = static_cast<std::uint32_t>(e.data.size());
        in.Crc = static_cast<std::uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
        std::vector<ZipRestartPoint> points;
        std::vector<std::uint8_t> packed =
            DeflateWithFlushes(e.data.data(), e.data.size(), options.FlushInterval, &points);
        const bool deflated = packed.size() < e.data.size();
        in.Method = deflated ? 8 : 0;
        if (deflated) in.FlushPoints = std::move(points);
        const std::vector<std::uint8_t>& body = deflated ? packed : e.data;
        in.CompressedSize = static_cast<std::uint32_t>(body.size());

        Put32(zip, 0x04034B50);
        Put16(zip, 20);
        Put16(zip, 0);
        Put16(zip, in.Method);
        Put16(zip, options.DosTime);
        Put16(zip, options.DosDate);
        Put32(zip, in.Crc);
        Put32(zip, in.CompressedSize);
        Put32(zip, in.Size);
        Put16(zip, static_cast<std::uint32_t>(e.name.size()));
        Put16(zip, 0);
        zip.insert(zip.end(), e.name.begin(), e.name.end());
        in.DataOffset = static_cast<std::uint32_t>(zip.size());
        zip.insert(zip.end(), body.begin(), body.end());
    }

    const std::uint32_t cdOffset = static_cast<std::uint32_t>(zip.size());
    std::uint32_t localOffset = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const ZipEntryInfo& in = info[i];
        Put32(zip, 0x02014B50);
        Put16(zip, 20);
        Put16(zip, 20);
        Put16(zip, 0);
        Put16(zip, in.Method);
        Put16(zip, options.DosTime);
        Put16(zip, options.DosDate);
        Put32(zip, in.Crc);
        Put32(zip, in.CompressedSize);
        Put32(zip, in.Size);
        Put16(zip, static_cast<std::uint32_t>(e.name.size()));
        Put16(zip, 0); // extra
        Put16(zip, 0); // comment
        Put16(zip, 0); // disk
        Put16(zip, 0); // internal attributes
        Put32(zip, 0); // external attributes
        Put32(zip, localOffset);
        zip.insert(zip.end(), e.name.begin(), e.name.end());
        localOffset = in.DataOffset + in.CompressedSize;
    }
    const std::uint32_t cdSize = static_cast<std::uint32_t>(zip.size()) - cdOffset;

    // The index has room for only a small part of all flush points: the reader looks for
    // the end record in the file's last 1500 bytes. The largest entries, where resuming
    // saves the most decoding, get their points first; a group that does not fit whole
    // takes as many points as fit. Points whose InputOffset ends in the byte 0xFF would
    // read as an end mark and are left out.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return info[a].Size > info[b].Size; });
    std::uint32_t used = 3;
    std::vector<Group> groups;
    for (std::size_t i : order) {
        std::vector<ZipRestartPoint> usable;
        for (const ZipRestartPoint& p : info[i].FlushPoints)
            if ((p.InputOffset & 0xFF) != 0xFF) usable.push_back(p);
        if (usable.empty()) continue;
        const std::string& name = entries[i].name;
        if (used + GroupCost(name, 1) > options.CommentBudget) continue;
        std::size_t n = usable.size();
        while (used + GroupCost(name, n) > options.CommentBudget) --n;
        usable.resize(n);
        used += GroupCost(name, n);
        groups.push_back({i, usable, std::vector<std::uint32_t>(n, 0)});
        info[i].IndexedPoints = static_cast<std::uint32_t>(n);
    }
    // What room is left carries history: the bytes just before a point at their window
    // offsets. A full flush means the resumed decoder never reads them, but they restore
    // the window as it stood, so a reader that checks its window sees real data.
    if (options.WindowData) {
        for (Group& g : groups) {
            for (std::size_t k = 0; k < g.points.size(); ++k) {
                const std::uint32_t pos = g.points[k].OutputPosition;
                const std::uint32_t room = options.CommentBudget - used;
                if (room <= 8) break;
                std::uint32_t n = std::min({pos, WindowSize, room - 4});
                if (WindowChunkBytes(pos, n) > room) n = room - 8;
                if (n == 0) continue;
                used += WindowChunkBytes(pos, n);
                g.windowBytes[k] = n;
            }
        }
    }
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.entry < b.entry; });

    std::vector<std::uint8_t> comment = {'Q', 'X', 'W'};
    for (const Group& g : groups) {
        const Entry& e = entries[g.entry];
        comment.insert(comment.end(), e.name.begin(), e.name.end());
        comment.push_back(0);
        for (std::size_t k = 0; k < g.points.size(); ++k) {
            const ZipRestartPoint& p = g.points[k];
            const std::uint32_t n = g.windowBytes[k];
            Put32(comment, p.InputOffset);
            Put32(comment, p.OutputPosition);
            Put32(comment, 0); // byte aligned: no bits pending
            Put16(comment, p.OutputPosition % WindowSize);
            Put16(comment, WindowChunkBytes(p.OutputPosition, n));
            PutWindowData(comment, e.data.data(), p.OutputPosition, n);
        }
        comment.push_back(0xFF);
    }
    if (comment.size() > options.CommentBudget || comment.size() > 65535)
        throw std::runtime_error("restart index larger than its budget");

    Put32(zip, 0x06054B50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, static_cast<std::uint32_t>(entries.size()));
    Put16(zip, static_cast<std::uint32_t>(entries.size()));
    Put32(zip, cdSize);
    Put32(zip, cdOffset);
    Put16(zip, static_cast<std::uint32_t>(comment.size()));
    zip.insert(zip.end(), comment.begin(), comment.end());

    // The reader takes the first end-record signature in the last 1500 bytes; make sure
    // no earlier bytes there happen to read as one.
    const std::size_t tail = std::min<std::size_t>(zip.size(), 1500);
    const std::size_t endRecord = zip.size() - comment.size() - 22;
    std::size_t found = zip.size();
    for (std::size_t p = zip.size() - tail; p + 4 <= zip.size() && found == zip.size(); ++p)
        if (zip[p] == 'P' && zip[p + 1] == 'K' && zip[p + 2] == 5 && zip[p + 3] == 6) found = p;
    if (found != endRecord) throw std::runtime_error("the end record is not where the reader looks for it");

    if (infoOut) *infoOut = std::move(info);
    return zip;
}

} // namespace vyr::datagen
