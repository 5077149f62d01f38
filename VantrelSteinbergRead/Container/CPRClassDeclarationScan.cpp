#include "VantrelSteinbergRead/Container/CPRClassDeclarationScan.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace CPRClassDeclarationScan {
namespace {

static_assert(CPRObjectIndex::kMaxDeclaredLength < 0x100, "the in-place test reads the length's low byte only");

// The first position from `from` where `count` bytes of 0xFF start and end by `end`, or -1:
// what findBytes finds for that run. The data of a large project holds millions of such
// runs (every -1 it stores), and a pattern search set up again for each one was the larger
// part of the scan: memchr finds each FF, the bytes after it are tested in place, and the
// search goes on after the first of them that is not FF, since no run starts before it.
std::int64_t nextRunOfFF(std::span<const std::byte> bytes, std::int64_t from, std::int64_t end, std::int64_t count) {
    if (count <= 0) return -1;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::int64_t p = std::max<std::int64_t>(from, 0);
    while (p + count <= end) {
        const void* hit = std::memchr(data + p, 0xFF, static_cast<std::size_t>(end - count + 1 - p));
        if (hit == nullptr) return -1;
        p = static_cast<const unsigned char*>(hit) - data;
        std::int64_t k = 1;
        while (k < count && data[p + k] == 0xFF) ++k;
        if (k == count) return p;
        p += k + 1;
    }
    return -1;
}

// The scan's steps over the bytes. Its one state between two runs of FF is where the
// next run starts, and the step at a run depends on the bytes alone: two scans that come
// to one run go on alike from there.
class Scanner {
public:
    Scanner(std::span<const std::byte> bytes, const CPRGeometry& geometry)
        : bytes_(bytes), n_(static_cast<std::int64_t>(bytes.size())), w_(geometry.referenceWidth),
          data_(reinterpret_cast<const unsigned char*>(bytes.data())), geometry_(geometry) {}

    // The first run at or after `from` that the scan takes, or -1 where none is left.
    std::int64_t runFrom(std::int64_t from) const {
        const std::int64_t p = nextRunOfFF(bytes_, from, n_, w_ - 1);
        return p >= 0 && p < n_ - (w_ + 8) ? p : -1;
    }

    // The step at the run starting at `p`: the declaration it finds goes to `found`; where
    // the search goes on after it, or -1 where the scan ends there.
    std::int64_t step(std::int64_t p, std::vector<CPRClassDecl>& found) const {
        // The run of FF from `p` ends before `end`. A marker inside it is followed by FF
        // where the length word needs 00, so only the two positions that end a marker at
        // the run's last byte or at the byte after it can declare a class: the others are
        // skipped, where the search found each of them again. Most runs are a stored -1
        // beside other data, which the length word or the letter after it turns down.
        auto end = p + w_ - 1;
        while (end < n_ && data_[end] == 0xFF) ++end;
        for (auto at = std::max(p, end - w_); at <= end - w_ + 1; ++at) {
            if (at >= n_ - (w_ + 8)) return -1;
            if (const auto next = declarationAt(at, found); next >= 0) return next;
        }
        return end;
    }

private:
    // A declaration at `p`: where the search goes on after it, or -1. Both markers are
    // w - 1 bytes of FF and one of FE or FF, and the name length after them (at most 79) is
    // three bytes of 00 and one of 3..79 before a printable name starting with A-Z; the
    // caller keeps p + w + 8 inside the bytes, so the marker and the length word are there,
    // and the name is read only when the length fits in what is left.
    std::int64_t declarationAt(std::int64_t p, std::vector<CPRClassDecl>& found) const {
        const auto* head = data_ + p + w_ - 1;
        if (head[0] < 0xFE || head[1] != 0 || head[2] != 0 || head[3] != 0 || head[4] < CPRObjectIndex::kMinDeclaredLength ||
            head[4] > CPRObjectIndex::kMaxDeclaredLength || head[5] < 'A' || head[5] > 'Z')
            return -1;
        const std::int64_t length = head[4];
        if (length > n_ - (p + w_ + 4)) return -1;
        const auto* name = reinterpret_cast<const char*>(head + 5);
        if (!std::all_of(name, name + (length - 1), [](char c) { return c >= 0x20 && c <= 0x7E; })) return -1;
        found.push_back(CPRWire::declaration(p, std::string(name, static_cast<std::size_t>(length - 1)), head[0] == 0xFF,
                                             geometry_));
        return p + w_ + 4 + length;
    }

    std::span<const std::byte> bytes_;
    std::int64_t n_;
    std::int64_t w_;
    const unsigned char* data_;
    const CPRGeometry& geometry_;
};

constexpr std::int64_t kReachStep = std::int64_t{1} << 20;

// Tells `reaching` of the runs the scan takes as one scan in order tells it: at the first
// run, and at the first run a step past the run told last.
class Reach {
public:
    explicit Reach(const std::function<void(std::int64_t)>& reaching) : reaching_(reaching) {}
    void at(std::int64_t p) {
        if (reaching_ && p >= next_) {
            reaching_(p);
            next_ = p + kReachStep;
        }
    }

private:
    const std::function<void(std::int64_t)>& reaching_;
    std::int64_t next_ = kReachStep;
};

std::vector<CPRClassDecl> scanInOrder(const Scanner& scanner, const ConversionCancellationToken* token,
                                      const std::function<void(std::int64_t position)>& reaching) {
    std::vector<CPRClassDecl> found;
    Reach reach(reaching);
    std::uint64_t runs = 0;
    for (auto p = scanner.runFrom(0); p >= 0;) {
        if (token && (runs & 0xFF) == 0) token->throwIfCancelled();
        ++runs;
        reach.at(p);
        const auto resume = scanner.step(p, found);
        if (resume < 0) break;
        p = scanner.runFrom(resume);
    }
    return found;
}

// One piece's scan from its first run, over the runs that start inside it: the runs it
// took (as offsets from the piece's start), the declarations found before each, and where
// it left off (the run after its last, or -1 where the scan ends in it).
struct Piece {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::vector<std::uint32_t> runs;
    std::vector<std::uint32_t> foundBefore;
    std::vector<CPRClassDecl> found;
    std::int64_t after = -1;
    std::exception_ptr failure;

    void scan(const Scanner& scanner, const ConversionCancellationToken* token) {
        runs.clear();
        foundBefore.clear();
        found.clear();
        std::int64_t p = scanner.runFrom(begin);
        while (p >= 0 && p < end) {
            if (token && (runs.size() & 0xFF) == 0) token->throwIfCancelled();
            runs.push_back(static_cast<std::uint32_t>(p - begin));
            foundBefore.push_back(static_cast<std::uint32_t>(found.size()));
            const auto resume = scanner.step(p, found);
            p = resume < 0 ? -1 : scanner.runFrom(resume);
        }
        after = p;
    }
    // The place among the runs taken of the run at `p`, if the piece took it.
    std::optional<std::size_t> took(std::int64_t p) const {
        if (p < begin || p >= end) return std::nullopt;
        const auto offset = static_cast<std::uint32_t>(p - begin);
        const auto at = std::lower_bound(runs.begin(), runs.end(), offset);
        if (at == runs.end() || *at != offset) return std::nullopt;
        return static_cast<std::size_t>(at - runs.begin());
    }
};

// The pieces of a window are scanned at once, each from its first run; the scan in order
// then goes through them, stepping on its own only until it comes to a run the piece took
// (at once, but where a declaration or a run of FF reaches over the piece's start), and
// takes what the piece found from there. The window's bytes are read before `reaching`
// hears of them: a mapped file holds one window more than a scan in order.
std::vector<CPRClassDecl> scanInPieces(const Scanner& scanner, std::int64_t size, const ScanThreading& threading,
                                       unsigned threads, const ConversionCancellationToken* token,
                                       const std::function<void(std::int64_t position)>& reaching) {
    std::vector<CPRClassDecl> found;
    Reach reach(reaching);
    std::vector<Piece> pieces(threads);
    std::int64_t p = scanner.runFrom(0);
    std::uint64_t steps = 0;
    while (p >= 0) {
        if (token) token->throwIfCancelled();
        // Each window starts at the run the scan comes to next, which its first piece takes.
        std::int64_t windowBegin = p;
        for (auto& piece : pieces) {
            piece.begin = std::min(size, windowBegin);
            piece.end = std::min(size, piece.begin + threading.pieceBytes);
            windowBegin = piece.end;
            piece.failure = nullptr;
        }
        const auto scanPiece = [&](Piece& piece) {
            try {
                piece.scan(scanner, token);
            } catch (...) {
                piece.failure = std::current_exception();
            }
        };
        {
            std::vector<std::jthread> workers;
            workers.reserve(pieces.size() - 1);
            std::size_t started = 1;
            try {
                for (; started < pieces.size(); ++started) workers.emplace_back(scanPiece, std::ref(pieces[started]));
            } catch (const std::system_error&) {
                // The system gives no more threads: this one scans the pieces left.
            }
            scanPiece(pieces[0]);
            for (std::size_t k = started; k < pieces.size(); ++k) scanPiece(pieces[k]);
        }
        for (auto& piece : pieces) {
            if (piece.failure) std::rethrow_exception(piece.failure);
            while (p >= 0 && p < piece.end) {
                if (const auto at = piece.took(p)) {
                    for (std::size_t k = *at; k < piece.runs.size(); ++k) reach.at(piece.begin + piece.runs[k]);
                    std::move(piece.found.begin() + piece.foundBefore[*at], piece.found.end(), std::back_inserter(found));
                    p = piece.after;
                    break;
                }
                if (token && (++steps & 0xFF) == 0) token->throwIfCancelled();
                reach.at(p);
                const auto resume = scanner.step(p, found);
                p = resume < 0 ? -1 : scanner.runFrom(resume);
            }
        }
    }
    return found;
}

unsigned scanThreads(const ScanThreading& threading, std::size_t size) {
    // A piece's runs are kept as 32-bit offsets into it.
    if (threading.pieceBytes <= 0 || threading.pieceBytes > std::int64_t{UINT32_MAX} || size < threading.fromBytes) return 1;
    constexpr unsigned kMostThreads = 4;
    const unsigned all = threading.threads != 0 ? threading.threads : std::max(1u, std::thread::hardware_concurrency());
    return std::min(all, kMostThreads);
}

}  // namespace

std::vector<CPRClassDecl> scanClassDeclarations(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                const ConversionCancellationToken* token,
                                                const std::function<void(std::int64_t position)>& reaching) {
    return scanClassDeclarations(bytes, geometry, ScanThreading{}, token, reaching);
}

std::vector<CPRClassDecl> scanClassDeclarations(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                const ScanThreading& threading, const ConversionCancellationToken* token,
                                                const std::function<void(std::int64_t position)>& reaching) {
    const Scanner scanner(bytes, geometry);
    const unsigned threads = scanThreads(threading, bytes.size());
    if (threads <= 1) return scanInOrder(scanner, token, reaching);
    return scanInPieces(scanner, static_cast<std::int64_t>(bytes.size()), threading, threads, token, reaching);
}

std::vector<CPRClassDecl> sortClassDeclarations(std::vector<CPRClassDecl> declarations) {
    const auto before = [](const CPRClassDecl& a, const CPRClassDecl& b) { return a.declarationOffset < b.declarationOffset; };
    // The scan gives them in file order, and a parse appends the few it found by structure:
    // only what follows the ordered start is sorted and then merged in (equal offsets of the
    // start first, as a stable sort of the whole leaves them), where a sort of a large
    // project's declarations grew faster than the project.
    const auto sortedTo = std::is_sorted_until(declarations.begin(), declarations.end(), before);
    if (sortedTo == declarations.end()) return declarations;
    std::stable_sort(sortedTo, declarations.end(), before);
    std::inplace_merge(declarations.begin(), sortedTo, declarations.end(), before);
    return declarations;
}

std::optional<CPRClassDecl> classDeclarationAtOffset(std::int64_t offset,
                                                     const std::map<std::int64_t, CPRClassDecl>& classesByOffset) {
    const auto found = classesByOffset.find(offset);
    return found == classesByOffset.end() ? std::nullopt : std::optional(found->second);
}

std::optional<CPRClassDecl> classDeclarationNamed(const std::string& name,
                                                  const std::map<std::string, CPRClassDecl, std::less<>>& classesByName) {
    const auto found = classesByName.find(name);
    return found == classesByName.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace CPRClassDeclarationScan
