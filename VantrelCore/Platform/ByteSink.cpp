/*
 * Builds a byte buffer in memory from integers, floats, raw bytes and padding, and later changes
 * parts of it by position. Appends reach the buffer either through the fast path of putInt or
 * through grow, which checks the recorded failure and the limit before it extends the vector.
 * Reserved fields live in a side table of records whose positions insert and erase must keep in
 * step with the bytes. Member checks end in fail, which records the first failure, and
 * throwIfFailed raises it again on later writes. The static append and patch functions share the
 * byte orders but work on the caller's bytes and record nothing.
 */
#include "VantrelCore/Platform/ByteSink.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

namespace {

struct IntShape {
    std::size_t width;
    bool bigEndian;
};

// By kind, in the order the kinds are declared.
constexpr IntShape kShapes[] = {{1, false}, {2, false}, {2, true}, {3, false}, {3, true},
                                {4, false}, {4, true},  {8, false}, {8, true}};

// The enum value is the index into the table, so a new kind needs a row at the same place there
// and a case in putInt.
IntShape shapeOf(ByteSink::Int kind) { return kShapes[static_cast<std::size_t>(kind)]; }

// Byte i of the value, counted from the lowest, goes to index i, or to the mirrored index for
// big-endian: 0x1234 as u16be puts 0x34 at index 1 and 0x12 at index 0. Bits above the width are
// dropped silently, so a caller that must refuse large values checks first.
void store(std::byte* out, std::uint64_t value, IntShape shape) {
    for (std::size_t i = 0; i < shape.width; ++i) {
        const std::size_t at = shape.bigEndian ? shape.width - 1 - i : i;
        out[at] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    }
}

// Room for `n` more bytes. A sink's first bytes get room for a small block at
// once (most sinks hold a header, a row or a record of some dozens of bytes),
// instead of growing from one byte through every power of two, a move and a
// free at each (some 440,000 at 10k takes to .ptx). Past that, the room grows
// as the vector's own growth would have it (by the bytes held, or by the bytes
// asked for when more), so a session's large buffer holds no more than before.
constexpr std::size_t kFirstRoom = 32;

void makeRoom(std::vector<std::byte>& bytes, std::size_t n) {
    // Compared with the spare capacity rather than as size plus n, so the test cannot wrap for a
    // huge n.
    if (n <= bytes.capacity() - bytes.size()) return;
    // An empty vector asked for 4 bytes reserves 32; a full one of 32 bytes asked for 4 reserves
    // 64, and asked for 100 reserves 132. Reserving just size plus n would reallocate on nearly
    // every small put.
    bytes.reserve(std::max(bytes.size() + std::max(bytes.size(), n), kFirstRoom));
}

// A field of a fixed width and byte order appended to `out`.
template <std::size_t Width, bool BigEndian>
void appendFixed(std::vector<std::byte>& out, std::uint64_t value) {
    // The field is assembled in a local array and inserted in one step, so the vector does not
    // zero the bytes first, as a resize would.
    std::byte field[Width];
    for (std::size_t i = 0; i < Width; ++i) {
        field[BigEndian ? Width - 1 - i : i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    }
    makeRoom(out, Width);
    out.insert(out.end(), field, field + Width);
}

std::string bytesText(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

ByteSink::ByteSink(std::vector<std::byte> initial, Options options) : options_(options) {
    // A template of exactly the limit is accepted. Together with the checks in grow, putInt and
    // insert this keeps the size at or below the limit, which lets them compute the room left by
    // subtraction without wrapping.
    if (initial.size() > options_.limit) {
        fail("template: " + bytesText(initial.size()) + " at byte " + std::to_string(options_.baseOffset) +
                 " exceed the " + std::to_string(options_.limit) + "-byte limit",
             options_.baseOffset);
    }
    bytes_ = std::move(initial);
}

// Only the first failure is stored. A later call with another message still throws the stored one,
// so the error a caller sees names the write that went wrong first.
void ByteSink::fail(std::string message, std::uint64_t offset) {
    if (!failure_) {
        failure_ = StickyFailure{std::move(message), offset};
    }
    throwIfFailed();
    throw ByteSinkError(failure_->message, failure_->offset);  // a thrower that returned
}

void ByteSink::throwIfFailed() const {
    if (!failure_) {
        return;
    }
    // The thrower gets a copy of the message, because the stored one is needed again for the next
    // call.
    if (options_.thrower) {
        options_.thrower(failure_->message, failure_->offset);
    }
    throw ByteSinkError(failure_->message, failure_->offset);
}

// Extends the buffer by n zero bytes and returns where they start. The pointer holds only until
// the buffer next grows, so callers fill the bytes at once. With n = 0 nothing is added, but a
// recorded failure is still thrown.
std::byte* ByteSink::grow(std::size_t n, std::string_view what) {
    throwIfFailed();
    const std::size_t left = options_.limit - bytes_.size();
    if (n > left) {
        fail(std::string(what) + ": need " + bytesText(n) + " at byte " + std::to_string(offset()) + ", " +
                 std::to_string(left) + " left of the " + std::to_string(options_.limit) + "-byte limit",
             offset());
    }
    const std::size_t at = bytes_.size();
    makeRoom(bytes_, n);
    bytes_.resize(at + n);
    return bytes_.data() + at;
}

void ByteSink::requireInside(std::size_t position, std::size_t n, std::string_view what) {
    throwIfFailed();
    // The position is tested first so that the subtraction cannot wrap, and position + n is never
    // formed before it is known to fit. An empty range at the very end passes.
    if (position > bytes_.size() || n > bytes_.size() - position) {
        fail(std::string(what) + ": " + bytesText(n) + " at byte " +
                 std::to_string(options_.baseOffset + position) + " reach past the end at byte " +
                 std::to_string(offset()),
             options_.baseOffset + position);
    }
}

void ByteSink::failOnSlot(const SlotRecord& slot, std::size_t position, std::string_view what,
                          std::string_view change) {
    fail(std::string(what) + ": " + std::string(change) + " at byte " + std::to_string(options_.baseOffset + position) +
             " would cut the slot \"" + slot.what + "\" at byte " +
             std::to_string(options_.baseOffset + slot.position),
         options_.baseOffset + position);
}

void ByteSink::requireNoSlotIn(std::size_t position, std::size_t n, std::string_view what) {
    for (const auto& slot : slots_) {
        // Two half-open ranges overlap when each starts before the other ends. With a u32 slot at
        // 8, covering 8 to 11, four bytes at 5 are refused and four at 12 pass. An empty range is
        // refused only strictly inside a slot. The patched flag is not consulted, so a slot stays
        // protected after it is filled.
        if (position < slot.position + shapeOf(slot.kind).width && slot.position < position + n) {
            failOnSlot(slot, position, what, bytesText(n));
        }
    }
}

void ByteSink::requireFits(std::uint64_t value, Int kind, std::size_t position, std::string_view what) {
    const std::size_t width = shapeOf(kind).width;
    // Whatever remains above the field's width must be zero: for a u24 field 0xFFFFFF leaves 0 and
    // passes, 0x1000000 leaves 1 and fails. Eight-byte fields skip the test, since every value
    // fits and a shift by 64 is undefined.
    if (width < 8 && (value >> (8 * width)) != 0) {
        fail(std::string(what) + ": value " + std::to_string(value) + " does not fit " + bytesText(width) +
                 " at byte " + std::to_string(options_.baseOffset + position),
             options_.baseOffset + position);
    }
}

void ByteSink::putInt(std::uint64_t value, Int kind, std::string_view what) {
    const IntShape shape = shapeOf(kind);
    // The usual put: no failure and room under the limit. The field is appended to the
    // room the vector keeps (it grows by doubling), in the order its kind fixes;
    // resizing and storing for every field cost more than the field.
    if (failure_ || shape.width > options_.limit - bytes_.size()) {
        // Either condition that leads here makes grow throw, so this path serves to raise the
        // recorded failure or to report the limit with the field's name.
        store(grow(shape.width, what), value, shape);
        return;
    }
    // Each case fixes width and byte order at compile time. The value is not checked against the
    // width, so a u24 put keeps the low 24 bits, whereas patch and overwrite refuse a value that
    // is too large.
    switch (kind) {
        case Int::u8: appendFixed<1, false>(bytes_, value); return;
        case Int::u16le: appendFixed<2, false>(bytes_, value); return;
        case Int::u16be: appendFixed<2, true>(bytes_, value); return;
        case Int::u24le: appendFixed<3, false>(bytes_, value); return;
        case Int::u24be: appendFixed<3, true>(bytes_, value); return;
        case Int::u32le: appendFixed<4, false>(bytes_, value); return;
        case Int::u32be: appendFixed<4, true>(bytes_, value); return;
        case Int::u64le: appendFixed<8, false>(bytes_, value); return;
        case Int::u64be: appendFixed<8, true>(bytes_, value); return;
    }
}

// Has no sink to record in, so the failure does not stick, and the position counts from the start
// of the span rather than from a base offset.
void ByteSink::failOutside(std::span<const std::byte> bytes, std::uint64_t position, std::size_t width,
                           std::string_view what, Thrower thrower) {
    std::string message = std::string(what) + ": " + bytesText(width) + " at byte " + std::to_string(position) +
                          " reach past the end at byte " + std::to_string(bytes.size());
    if (thrower) {
        thrower(message, position);
    }
    throw ByteSinkError(std::move(message), position);
}

void ByteSink::appendInt(std::vector<std::byte>& out, std::uint64_t value, Int kind) {
    const IntShape shape = shapeOf(kind);
    const std::size_t at = out.size();
    out.resize(at + shape.width);
    store(out.data() + at, value, shape);
}

// The bounds are checked before anything is stored, with the position still in 64 bits. Whether
// the value fits is not checked; store drops the higher bits.
void ByteSink::patchInt(std::span<std::byte> bytes, std::uint64_t position, std::uint64_t value, Int kind,
                        std::string_view what, Thrower thrower) {
    const IntShape shape = shapeOf(kind);
    if (position > bytes.size() || shape.width > bytes.size() - position) {
        failOutside(bytes, position, shape.width, what, thrower);
    }
    store(bytes.data() + position, value, shape);
}

// Keeps the low bytes of the value: 0x12345 with width 2 is written as 45 23. The width stops at 8
// because a ninth byte would need a shift by 64. Width 0 skips the loop but still passes through
// grow, so an earlier failure is thrown.
void ByteSink::uintLE(std::uint64_t value, std::size_t width, std::string_view what) {
    assert(width <= 8);
    std::byte* out = grow(width, what);
    for (std::size_t i = 0; i < width; ++i) {
        out[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    }
}

// Unlike uintLE, this expects at least one byte; a caller with a field left out must not call it.
void ByteSink::appendUIntLE(std::vector<std::byte>& out, std::uint64_t value, std::size_t width) {
    assert(width >= 1 && width <= 8);
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
    }
}

void ByteSink::patchUIntLE(std::span<std::byte> bytes, std::uint64_t position, std::uint64_t value, std::size_t width,
                           std::string_view what, Thrower thrower) {
    assert(width >= 1 && width <= 8);
    if (position > bytes.size() || width > bytes.size() - position) {
        failOutside(bytes, position, width, what, thrower);
    }
    for (std::size_t i = 0; i < width; ++i) {
        bytes[static_cast<std::size_t>(position) + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    }
}

// The float helpers move the bit pattern, not the numeric value, into an integer of the same size:
// 1.0f becomes 0x3F800000, stored here as 00 00 80 3F.
void ByteSink::appendF32le(std::vector<std::byte>& out, float value) {
    appendInt(out, std::bit_cast<std::uint32_t>(value), Int::u32le);
}
void ByteSink::appendF32be(std::vector<std::byte>& out, float value) {
    appendInt(out, std::bit_cast<std::uint32_t>(value), Int::u32be);
}
void ByteSink::appendF64le(std::vector<std::byte>& out, double value) {
    appendInt(out, std::bit_cast<std::uint64_t>(value), Int::u64le);
}
void ByteSink::appendF64be(std::vector<std::byte>& out, double value) {
    appendInt(out, std::bit_cast<std::uint64_t>(value), Int::u64be);
}
void ByteSink::patchF32be(std::span<std::byte> bytes, std::uint64_t position, float value, std::string_view what,
                          Thrower thrower) {
    patchInt(bytes, position, std::bit_cast<std::uint32_t>(value), Int::u32be, what, thrower);
}
void ByteSink::patchF64le(std::span<std::byte> bytes, std::uint64_t position, double value, std::string_view what,
                          Thrower thrower) {
    patchInt(bytes, position, std::bit_cast<std::uint64_t>(value), Int::u64le, what, thrower);
}
void ByteSink::patchF64be(std::span<std::byte> bytes, std::uint64_t position, double value, std::string_view what,
                          Thrower thrower) {
    patchInt(bytes, position, std::bit_cast<std::uint64_t>(value), Int::u64be, what, thrower);
}

void ByteSink::f32le(float value, std::string_view what) { u32le(std::bit_cast<std::uint32_t>(value), what); }
void ByteSink::f32be(float value, std::string_view what) { u32be(std::bit_cast<std::uint32_t>(value), what); }
void ByteSink::f64le(double value, std::string_view what) { u64le(std::bit_cast<std::uint64_t>(value), what); }
void ByteSink::f64be(double value, std::string_view what) { u64be(std::bit_cast<std::uint64_t>(value), what); }

// The value must not view this sink's own bytes, since grow may move the buffer before the copy is
// made.
void ByteSink::bytes(std::span<const std::byte> value, std::string_view what) {
    std::byte* out = grow(value.size(), what);
    // An empty span may have a null data pointer, which memcpy does not allow even for zero bytes.
    if (!value.empty()) {
        std::memcpy(out, value.data(), value.size());
    }
}

void ByteSink::text(std::string_view value, std::string_view what) {
    bytes(std::as_bytes(std::span(value.data(), value.size())), what);
}

void ByteSink::fill(std::size_t n, std::byte value, std::string_view what) {
    std::byte* out = grow(n, what);
    std::fill_n(out, n, value);
}

void ByteSink::alignTo(std::size_t alignment, std::string_view what, std::byte value) {
    assert(alignment > 0);
    // Measured from the absolute offset, so the base counts: with base 1040 and 2 bytes held,
    // alignment 4 leaves 2 over and pads 2 more. An offset already aligned adds nothing.
    const std::uint64_t over = offset() % alignment;
    if (over != 0) {
        fill(static_cast<std::size_t>(alignment - over), value, what);
    }
}

ByteSink::Slot ByteSink::reserve(Int kind, std::string_view what) {
    // Taken before grow, which moves the end past the field. The record is added only after grow
    // succeeds, so a refused reservation leaves no slot behind.
    const std::size_t at = bytes_.size();
    grow(shapeOf(kind).width, what);  // resize leaves zeros
    slots_.push_back(SlotRecord{.position = at, .kind = kind, .what = std::string(what)});
    // The handle is an index rather than a pointer, so it survives growth of the slot table and
    // shifts of the slot's position.
    return Slot{slots_.size() - 1};
}

const ByteSink::SlotRecord& ByteSink::slotRecord(Slot slot) const {
    assert(slot.index < slots_.size() && "slot of another sink");
    return slots_[slot.index];
}

std::size_t ByteSink::slotPosition(Slot slot) const { return slotRecord(slot).position; }

void ByteSink::patch(Slot slot, std::uint64_t value) {
    throwIfFailed();
    assert(slot.index < slots_.size() && "slot of another sink");
    auto& record = slots_[slot.index];
    // A second patch is a sticky failure even when it carries the same value.
    if (record.patched) {
        fail(record.what + ": slot at byte " + std::to_string(options_.baseOffset + record.position) +
                 " patched twice",
             options_.baseOffset + record.position);
    }
    requireFits(value, record.kind, record.position, record.what);
    store(bytes_.data() + record.position, value, shapeOf(record.kind));
    // Marked only after the value has passed its check and been stored, so take cannot accept a
    // slot whose patch was refused.
    record.patched = true;
}

void ByteSink::patchSigned(Slot slot, std::int64_t value) {
    const std::size_t width = shapeOf(slotRecord(slot).kind).width;
    if (width < 8) {
        // The two's complement range of the width: a 2-byte slot takes -32768 to 32767. A slot has
        // no signed kind, so the range is checked here, before patch sees the value as unsigned.
        const std::int64_t low = -(std::int64_t{1} << (8 * width - 1));
        const std::int64_t high = (std::int64_t{1} << (8 * width - 1)) - 1;
        if (value < low || value > high) {
            const auto& record = slotRecord(slot);
            fail(record.what + ": value " + std::to_string(value) + " does not fit " + bytesText(width) +
                     " at byte " + std::to_string(options_.baseOffset + record.position),
                 options_.baseOffset + record.position);
        }
        // Widening leaves ones above the field in a negative value, and patch would refuse them.
        // The mask removes them: -2 for a 2-byte slot becomes 0xFFFE.
        const std::uint64_t mask = (std::uint64_t{1} << (8 * width)) - 1;
        patch(slot, static_cast<std::uint64_t>(value) & mask);
        return;
    }
    patch(slot, static_cast<std::uint64_t>(value));
}

void ByteSink::overwrite(std::size_t position, Int kind, std::uint64_t value, std::string_view what) {
    const IntShape shape = shapeOf(kind);
    // All three checks come before the store, so a refused overwrite changes no byte. Reserved
    // fields can be filled only through patch.
    requireInside(position, shape.width, what);
    requireNoSlotIn(position, shape.width, what);
    requireFits(value, kind, position, what);
    store(bytes_.data() + position, value, shape);
}

void ByteSink::overwrite(std::size_t position, std::span<const std::byte> value, std::string_view what) {
    requireInside(position, value.size(), what);
    requireNoSlotIn(position, value.size(), what);
    if (!value.empty()) {
        std::memcpy(bytes_.data() + position, value.data(), value.size());
    }
}

void ByteSink::insert(std::size_t position, std::span<const std::byte> value, std::string_view what) {
    throwIfFailed();
    if (position > bytes_.size()) {
        fail(std::string(what) + ": inserting " + bytesText(value.size()) + " at byte " +
                 std::to_string(options_.baseOffset + position) + ", past the end at byte " + std::to_string(offset()),
             options_.baseOffset + position);
    }
    // Inserting inside a slot would split it; at its first byte the slot moves along.
    for (const auto& slot : slots_) {
        if (slot.position < position && position < slot.position + shapeOf(slot.kind).width) {
            failOnSlot(slot, position, what, "inserting " + bytesText(value.size()));
        }
    }
    // An insert enlarges the buffer without going through grow, so it has to check the limit
    // itself.
    const std::size_t left = options_.limit - bytes_.size();
    if (value.size() > left) {
        fail(std::string(what) + ": need " + bytesText(value.size()) + " at byte " +
                 std::to_string(options_.baseOffset + position) + ", " + std::to_string(left) + " left of the " +
                 std::to_string(options_.limit) + "-byte limit",
             options_.baseOffset + position);
    }
    bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(position), value.begin(), value.end());
    for (auto& slot : slots_) {
        // Uses the same boundary as the check above: a slot starting exactly at the position is
        // pushed along. Inserting 4 bytes at 8 moves a slot at 8 to 12 and leaves one at 4 alone.
        if (slot.position >= position) {
            slot.position += value.size();
        }
    }
}

void ByteSink::erase(std::size_t position, std::size_t n, std::string_view what) {
    requireInside(position, n, what);
    requireNoSlotIn(position, n, what);
    const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(position);
    bytes_.erase(first, first + static_cast<std::ptrdiff_t>(n));
    for (auto& slot : slots_) {
        // No slot overlaps the erased range by now, so each lies wholly before or after it.
        // Erasing 4 bytes at 8 moves a slot at 12 to 8; without this, a later patch would write
        // into the wrong field.
        if (slot.position >= position + n) {
            slot.position -= n;
        }
    }
}

std::size_t ByteSink::unpatchedSlots() const {
    return static_cast<std::size_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const SlotRecord& slot) { return !slot.patched; }));
}

// Stops at the first unpatched slot in the order of reservation. That failure sticks too, so
// patching the slot afterwards and taking again does not work; unpatchedSlots lets a caller ask
// beforehand.
std::vector<std::byte> ByteSink::take() {
    throwIfFailed();
    for (const auto& slot : slots_) {
        if (!slot.patched) {
            fail(slot.what + ": slot of " + bytesText(shapeOf(slot.kind).width) + " at byte " +
                     std::to_string(options_.baseOffset + slot.position) + " was never patched",
                 options_.baseOffset + slot.position);
        }
    }
    // The records hold positions in the bytes being handed over, so handles given out earlier are
    // no longer valid. The options remain, and offsets start again from the same base.
    slots_.clear();
    return std::exchange(bytes_, {});
}
