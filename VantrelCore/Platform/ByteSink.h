#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// A write the sink refuses: past its limit, outside the bytes written, over a
// reserved slot, or a slot left unpatched. The message names the field and the
// absolute offset, e.g. "chunk size: need 4 bytes at byte 1040, 3 left of the
// 1043-byte limit". Areas that pass their own thrower never see this type.
struct ByteSinkError : VantrelError {
    ByteSinkError(std::string message, std::uint64_t offset) : VantrelError(std::move(message)), offset(offset) {}
    std::uint64_t offset;  // absolute offset of the write that failed
};

// The one writer of binary data, the counterpart of ByteCursor. Every put names
// the field it writes and states its byte order. Fields whose value is known only
// later (sizes, back-references, addresses) are reserved as named slots and
// patched once; taking the bytes fails while a slot is unpatched. Bytes already
// written (or a template the sink starts from) are changed only through named,
// bounds-checked overwrites, inserts and erases, which move the slots after them.
//
// A refused write leaves the bytes as they were and throws through the thrower,
// so each area throws its own error (`ByteSink::throwAs<AreaError>`). The first
// failure sticks: every later call throws it again, so a writer that catches an
// error cannot take half-written bytes. Offsets in messages are absolute:
// `baseOffset` is where the bytes will sit in the file.
class ByteSink {
public:
    // Builds and throws the area's error from a complete message and the absolute
    // offset of the failed write. Must not return.
    using Thrower = void (*)(std::string message, std::uint64_t offset);

    // A thrower that throws `AreaError(message, offset)`, or `AreaError(message)`.
    template <class AreaError>
    [[noreturn]] static void throwAs(std::string message, std::uint64_t offset) {
        if constexpr (std::is_constructible_v<AreaError, std::string, std::uint64_t>) {
            throw AreaError(std::move(message), offset);
        } else {
            throw AreaError(std::move(message));
        }
    }

    struct Options {
        std::uint64_t baseOffset = 0;
        std::size_t limit = std::numeric_limits<std::size_t>::max();  // most bytes the sink may hold
        Thrower thrower = nullptr;                                     // null: throws ByteSinkError
    };

    // The fixed-width integer fields slots and overwrites hold.
    enum class Int : std::uint8_t { u8, u16le, u16be, u24le, u24be, u32le, u32be, u64le, u64be };

    // A reserved field; patch it through the sink that reserved it.
    struct Slot {
        std::size_t index = 0;
    };

    ByteSink() = default;
    explicit ByteSink(Options options) : options_(options) {}
    // Starts from existing bytes (a template); fails when they exceed the limit.
    ByteSink(std::vector<std::byte> initial, Options options);

    void u8(std::uint8_t value, std::string_view what) { putInt(value, Int::u8, what); }
    void u16le(std::uint16_t value, std::string_view what) { putInt(value, Int::u16le, what); }
    void u16be(std::uint16_t value, std::string_view what) { putInt(value, Int::u16be, what); }
    void u24le(std::uint32_t value, std::string_view what) { putInt(value, Int::u24le, what); }
    void u24be(std::uint32_t value, std::string_view what) { putInt(value, Int::u24be, what); }
    void u32le(std::uint32_t value, std::string_view what) { putInt(value, Int::u32le, what); }
    void u32be(std::uint32_t value, std::string_view what) { putInt(value, Int::u32be, what); }
    void u64le(std::uint64_t value, std::string_view what) { putInt(value, Int::u64le, what); }
    void u64be(std::uint64_t value, std::string_view what) { putInt(value, Int::u64be, what); }
    void i8(std::int8_t value, std::string_view what) { u8(static_cast<std::uint8_t>(value), what); }
    void i16le(std::int16_t value, std::string_view what) { u16le(static_cast<std::uint16_t>(value), what); }
    void i16be(std::int16_t value, std::string_view what) { u16be(static_cast<std::uint16_t>(value), what); }
    void i32le(std::int32_t value, std::string_view what) { u32le(static_cast<std::uint32_t>(value), what); }
    void i32be(std::int32_t value, std::string_view what) { u32be(static_cast<std::uint32_t>(value), what); }
    void i64le(std::int64_t value, std::string_view what) { u64le(static_cast<std::uint64_t>(value), what); }
    void i64be(std::int64_t value, std::string_view what) { u64be(static_cast<std::uint64_t>(value), what); }
    // A little-endian field of `width` bytes (0 to 8) whose width the format chooses
    // per session; the value keeps its low bytes; width 0 (a field left out) writes nothing.
    void uintLE(std::uint64_t value, std::size_t width, std::string_view what);
    void f32le(float value, std::string_view what);
    void f32be(float value, std::string_view what);
    void f64le(double value, std::string_view what);
    void f64be(double value, std::string_view what);

    void bytes(std::span<const std::byte> value, std::string_view what);
    // The characters of `value` as raw bytes, without a length or terminator.
    void text(std::string_view value, std::string_view what);
    void fill(std::size_t n, std::byte value, std::string_view what);
    void zeros(std::size_t n, std::string_view what) { fill(n, std::byte{0}, what); }
    // Pads with `value` until the absolute offset is a multiple of `alignment` (> 0).
    void alignTo(std::size_t alignment, std::string_view what, std::byte value = std::byte{0});

    // Writes zeros for a field of `kind` to be patched later.
    Slot reserve(Int kind, std::string_view what);
    // Fills a reserved slot once; fails when the value does not fit its width or
    // the slot was patched before. `patchSigned` stores two's complement.
    void patch(Slot slot, std::uint64_t value);
    void patchSigned(Slot slot, std::int64_t value);
    // The position of a slot's first byte, counted from the sink's start.
    std::size_t slotPosition(Slot slot) const;

    // Replaces the field of `kind` at `position` (counted from the sink's start).
    void overwrite(std::size_t position, Int kind, std::uint64_t value, std::string_view what);
    void overwrite(std::size_t position, std::span<const std::byte> value, std::string_view what);
    // Inserts bytes at `position` (the end is allowed); slots at or after it move along.
    void insert(std::size_t position, std::span<const std::byte> value, std::string_view what);
    // Removes n bytes at `position`; slots after them move back. Refuses to cut a slot.
    void erase(std::size_t position, std::size_t n, std::string_view what);

    // The sink's byte orders for bytes assembled outside a sink: a block a writer
    // grows in a vector, or a session or template copy it changes in place. Each
    // takes the field's unsigned type, so a signed value is stored in two's
    // complement as the sink's signed puts store it; a u24 field keeps the low 24
    // bits. Appending never fails. A patch replaces the field at `position`
    // (counted from the start of `bytes`) and fails through the thrower
    // (ByteSinkError when none is given), naming the field and the position, when
    // the field does not lie inside the bytes; nothing is written then.
    static void appendU8(std::vector<std::byte>& out, std::uint8_t value) { appendInt(out, value, Int::u8); }
    static void appendU16le(std::vector<std::byte>& out, std::uint16_t value) { appendInt(out, value, Int::u16le); }
    static void appendU16be(std::vector<std::byte>& out, std::uint16_t value) { appendInt(out, value, Int::u16be); }
    static void appendU24le(std::vector<std::byte>& out, std::uint32_t value) {
        appendInt(out, value & 0xFF'FFFFu, Int::u24le);
    }
    static void appendU24be(std::vector<std::byte>& out, std::uint32_t value) {
        appendInt(out, value & 0xFF'FFFFu, Int::u24be);
    }
    static void appendU32le(std::vector<std::byte>& out, std::uint32_t value) { appendInt(out, value, Int::u32le); }
    static void appendU32be(std::vector<std::byte>& out, std::uint32_t value) { appendInt(out, value, Int::u32be); }
    static void appendU64le(std::vector<std::byte>& out, std::uint64_t value) { appendInt(out, value, Int::u64le); }
    static void appendU64be(std::vector<std::byte>& out, std::uint64_t value) { appendInt(out, value, Int::u64be); }
    static void appendF32le(std::vector<std::byte>& out, float value);
    static void appendF32be(std::vector<std::byte>& out, float value);
    static void appendF64le(std::vector<std::byte>& out, double value);
    static void appendF64be(std::vector<std::byte>& out, double value);

    // A little-endian field of `width` bytes (1 to 8) whose width the format
    // chooses per session (addresses, positions); the value keeps its low bytes.
    static void appendUIntLE(std::vector<std::byte>& out, std::uint64_t value, std::size_t width);
    static void patchUIntLE(std::span<std::byte> bytes, std::uint64_t position, std::uint64_t value, std::size_t width,
                            std::string_view what, Thrower thrower = nullptr);

    static void patchU8(std::span<std::byte> bytes, std::uint64_t position, std::uint8_t value, std::string_view what,
                        Thrower thrower = nullptr) {
        patchInt(bytes, position, value, Int::u8, what, thrower);
    }
    static void patchU16le(std::span<std::byte> bytes, std::uint64_t position, std::uint16_t value,
                           std::string_view what, Thrower thrower = nullptr) {
        patchInt(bytes, position, value, Int::u16le, what, thrower);
    }
    static void patchU16be(std::span<std::byte> bytes, std::uint64_t position, std::uint16_t value,
                           std::string_view what, Thrower thrower = nullptr) {
        patchInt(bytes, position, value, Int::u16be, what, thrower);
    }
    static void patchU24le(std::span<std::byte> bytes, std::uint64_t position, std::uint32_t value,
                           std::string_view what, Thrower thrower = nullptr) {
        patchInt(bytes, position, value & 0xFF'FFFFu, Int::u24le, what, thrower);
    }
    static void patchU24be(std::span<std::byte> bytes, std::uint64_t position, std::uint32_t value,
                           std::string_view what, Thrower thrower = nullptr) {
        patchInt(bytes, position, value & 0xFF'FFFFu, Int::u24be, what, thrower);
    }
    static void patchU32le(std::span<std::byte> bytes, std::uint64_t position, std::uint32_t value,
                           std::string_view what, Thrower thrower = nullptr) {
        patchInt(bytes, position, value, Int::u32le, what, thrower);
    }
    static void patchU32be(std::span<std::byte> bytes, std::uint64_t position, std::uint32_t value,
                           std::string_view what, Thrower thrower = nullptr) {
        patchInt(bytes, position, value, Int::u32be, what, thrower);
    }
    static void patchU64le(std::span<std::byte> bytes, std::uint64_t position, std::uint64_t value,
                           std::string_view what, Thrower thrower = nullptr) {
        patchInt(bytes, position, value, Int::u64le, what, thrower);
    }
    static void patchU64be(std::span<std::byte> bytes, std::uint64_t position, std::uint64_t value,
                           std::string_view what, Thrower thrower = nullptr) {
        patchInt(bytes, position, value, Int::u64be, what, thrower);
    }
    static void patchF32be(std::span<std::byte> bytes, std::uint64_t position, float value, std::string_view what,
                           Thrower thrower = nullptr);
    static void patchF64le(std::span<std::byte> bytes, std::uint64_t position, double value, std::string_view what,
                           Thrower thrower = nullptr);
    static void patchF64be(std::span<std::byte> bytes, std::uint64_t position, double value, std::string_view what,
                           Thrower thrower = nullptr);

    // The bytes, once every slot is patched; the sink is left empty.
    std::vector<std::byte> take();
    // The bytes so far, unpatched slots included (as zeros): for checks, not for output.
    std::span<const std::byte> written() const { return bytes_; }

    std::uint64_t offset() const { return options_.baseOffset + bytes_.size(); }
    std::uint64_t baseOffset() const { return options_.baseOffset; }
    std::size_t position() const { return bytes_.size(); }
    std::size_t size() const { return bytes_.size(); }
    std::size_t limit() const { return options_.limit; }
    std::size_t unpatchedSlots() const;
    bool failed() const { return failure_.has_value(); }

private:
    struct SlotRecord {
        std::size_t position = 0;
        Int kind = Int::u8;
        std::string what;
        bool patched = false;
    };
    struct StickyFailure {
        std::string message;
        std::uint64_t offset = 0;
    };

    void putInt(std::uint64_t value, Int kind, std::string_view what);
    static void appendInt(std::vector<std::byte>& out, std::uint64_t value, Int kind);
    static void patchInt(std::span<std::byte> bytes, std::uint64_t position, std::uint64_t value, Int kind,
                         std::string_view what, Thrower thrower);
    [[noreturn]] static void failOutside(std::span<const std::byte> bytes, std::uint64_t position, std::size_t width,
                                         std::string_view what, Thrower thrower);
    // Throws (and records) unless n more bytes stay within the limit; returns where they go.
    std::byte* grow(std::size_t n, std::string_view what);
    // Throws unless [position, position + n) lies inside the bytes written.
    void requireInside(std::size_t position, std::size_t n, std::string_view what);
    // Throws when [position, position + n) overlaps a reserved slot.
    void requireNoSlotIn(std::size_t position, std::size_t n, std::string_view what);
    [[noreturn]] void failOnSlot(const SlotRecord& slot, std::size_t position, std::string_view what,
                                 std::string_view change);
    void requireFits(std::uint64_t value, Int kind, std::size_t position, std::string_view what);
    void throwIfFailed() const;
    [[noreturn]] void fail(std::string message, std::uint64_t offset);
    const SlotRecord& slotRecord(Slot slot) const;

    Options options_;
    std::vector<std::byte> bytes_;
    std::vector<SlotRecord> slots_;
    std::optional<StickyFailure> failure_;
};
