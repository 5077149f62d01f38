/*
 * Converts the MIDI of REAPER items into QRB sources, in which items of one pool share a single
 * source. resolvePools walks the tracks in order, finds or creates the state for an item's pool
 * key, and lets the first item that carries a payload fill it; later payloads are compared with
 * that one and a difference is reported as an error. Lengths are gathered over the items as
 * maxima, so a second pass settles them, writes the warnings and moves the sources out.
 * convertEvents converts a single item by the same event rules and adds a fingerprint.
 */
#include "VantrelRPPReadAdapter/RPPToQRBMIDI.h"

#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Model/QRBTicks.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <tuple>

using namespace RPPAdapterDetail;

namespace RPPToQRBMIDI {
namespace {

// REAPER ticks of an item to QRB ticks; a tick rate below 2 counts as 1.
std::int64_t qrbTicks(std::int64_t ticks, std::int64_t ticksPerQN) {
    // Dividing by this gives quarter notes: 480 ticks at 960 per quarter are half a quarter note.
    // The sum is done in floating point and rounded once, at the end, and the floor of 1 avoids a
    // division by zero.
    const double q = ticksPerQN < 2 ? 1.0 : static_cast<double>(ticksPerQN);
    return roundHalfAway(kQRBTicksPerQuarterNote * static_cast<double>(ticks) / q);
}

// Changes ASCII letters alone, so the result does not depend on the locale. Pool GUIDs that differ
// just in case thereby give the same key.
std::string upper(std::string text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void appendNumber(std::string& text, std::int64_t value, char after) {
    // The longest 64-bit value, with its sign, takes 20 characters, so the conversion cannot run
    // out of room. It writes no terminator, which is why the end pointer is used.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    text.append(digits, end);
    text += after;
}

// The text two payloads of one pool are compared by.
std::string fingerprintOf(const ItemEvents& events) {
    std::string text;
    // An estimate to save reallocations; the text still grows past it when needed.
    text.reserve(events.notes.size() * 40 + events.controllers.size() * 24);
    for (const auto& n : events.notes) {
        // The tags n, c and x and the separators keep neighbouring numbers and lists apart, so
        // that 1 followed by 23 does not read like 12 followed by 3.
        text += "n:";
        appendNumber(text, n.tick, ',');
        appendNumber(text, n.pitch, ',');
        appendNumber(text, n.lengthTick, ',');
        appendNumber(text, n.velocity, ',');
        appendNumber(text, n.channel, ';');
    }
    for (const auto& c : events.controllers) {
        text += "c:";
        appendNumber(text, c.ctrlType, ',');
        appendNumber(text, c.ctrlNum, ',');
        appendNumber(text, c.channel, ':');
        for (const auto& b : c.breakpoints) {
            appendNumber(text, b.tick, '=');
            appendNumber(text, b.value, ',');
        }
        text += ";";
    }
    for (const auto& s : events.sysex) {
        text += "x:";
        appendNumber(text, s.tick, ':');
        // Two digits for each byte, padded with a zero, so the bytes need no separator.
        for (const auto byte : s.data) text += format("%02x", static_cast<unsigned>(byte));
        text += ";";
    }
    return text;
}

// What two payloads of one pool must agree on besides their event lists (which
// the source holds once taken): the count of dropped SysEx and the declared end.
struct PayloadSignature {
    std::int64_t droppedSysExCount = 0;
    // In QRB ticks, and 0 when the item declares no end.
    std::int64_t declaredLengthTick = 0;
    friend bool operator==(const PayloadSignature&, const PayloadSignature&) = default;
};

// What is gathered about one source while the items are walked. The owner fields and event counts
// come from the item whose payload was taken, whereas the required length is a maximum over the
// items that share the source.
struct SourceState {
    QRBMIDISource source;
    // Empty until an item with a payload has been met; this is the mark that the source has an
    // owner.
    std::optional<PayloadSignature> payloadSignature;
    std::int64_t droppedSysExCount = 0;
    std::int64_t metaEventCount = 0;
    // The furthest tick an item without looping plays to.
    std::int64_t requiredLengthTick = 0;
    std::string ownerTrackName;
    std::string ownerItemName;
    double ownerPosition = 0.0;
    std::int64_t retriggeredNoteCount = 0;
    std::int64_t doubledNoteCount = 0;
    std::int64_t unendedNoteCount = 0;
};

struct ItemIdentity {
    std::string poolKey;
    std::string sourceID;
};

// Gives the key that groups items and the id of their source. An item without a pool GUID is keyed
// by its place, so it does not merge with another. Its id counts from 1: the fifth item of the
// first track becomes rpp-midi-000001-000005.
ItemIdentity identityOf(const RPPItem& item, std::size_t trackIndex, std::size_t itemIndex) {
    if (!item.midi.get().poolGUID.empty()) {
        const std::string guid = upper(item.midi.get().poolGUID);
        return {"pool:" + guid, "rpp-pool-" + guid};
    }
    return {"item:" + std::to_string(trackIndex) + ":" + std::to_string(itemIndex),
            format("rpp-midi-%06zu-%06zu", trackIndex + 1, itemIndex + 1)};
}

// Makes this item the owner of the source. The event lists are moved, so the caller must not read
// them afterwards. The counts are taken from the owner alone, so notes shared by several items are
// reported once.
void takePayload(SourceState& state, ItemEvents&& events, PayloadSignature signature, const RPPTrack& track,
                 const RPPItem& item) {
    const RPPItemMIDI& midi = item.midi.get();
    state.payloadSignature = signature;
    state.source.notes = std::move(events.notes);
    state.source.controllers = std::move(events.controllers);
    state.source.sysex = std::move(events.sysex);
    state.droppedSysExCount = midi.droppedSysExCount;
    state.metaEventCount = static_cast<std::int64_t>(midi.metaEvents.size());
    state.ownerTrackName = track.name;
    state.ownerItemName = item.name;
    state.ownerPosition = item.position;
    state.retriggeredNoteCount = midi.retriggeredNoteCount;
    state.doubledNoteCount = midi.doubledNoteCount;
    state.unendedNoteCount = midi.unendedNoteCount;
}

// Says how notes the source leaves open were read: ended by the next note-on
// of their key, one with a note of the key begun in the same instant, or ended
// at the source's last event.
void reportEndedNotes(const SourceState& state, RPPPreflightReport& report) {
    std::string message;
    // Adds a sentence for a count above zero, with a space before it unless it is the first. The
    // three cases thus end up in one warning, and with no such notes there is none.
    const auto say = [&](std::int64_t count, const char* text) {
        if (count > 0) message += (message.empty() ? "" : " ") + std::to_string(count) + text;
    };
    say(state.retriggeredNoteCount,
        " note(s) were still sounding when their key (pitch and channel) began again; each ends where the next "
        "note of its key begins.");
    say(state.doubledNoteCount,
        " note-on(s) began a key (pitch and channel) already begun in the same instant; each is one note with the "
        "other, at the louder velocity.");
    say(state.unendedNoteCount,
        " note(s) have no note-off before the MIDI source ends; each ends at the source's last event.");
    if (message.empty()) return;
    report.addWarning("MIDI notes", state.ownerTrackName,
                      state.ownerItemName.empty() ? std::nullopt : std::optional<std::string>(state.ownerItemName),
                      state.ownerPosition, std::move(message));
}

// Whether a further item of the pool carries the payload the source took. The
// lists are compared as they are, not through their fingerprint text: most pools
// have one item, and the text would be built for every item only to be compared never.
bool samePayload(const SourceState& state, const ItemEvents& events, const PayloadSignature& signature) {
    // The signature must be set before this is called. It is compared first because it is cheap,
    // and the lists can be compared element by element because eventsOf has put both sides in the
    // same order.
    return *state.payloadSignature == signature && state.source.notes == events.notes &&
           state.source.controllers == events.controllers && state.source.sysex == events.sysex;
}

// The events of one item in QRB ticks, sorted; the fingerprint is left empty.
ItemEvents eventsOf(const RPPItem& item) {
    const RPPItemMIDI& midi = item.midi.get();
    const std::int64_t q = midi.ticksPerQN;
    ItemEvents events;
    events.notes.reserve(midi.notes.size());
    for (const auto& note : midi.notes) {
        events.notes.push_back(QRBMIDINote{.tick = qrbTicks(note.start, q),
                                           .pitch = note.pitch,
                                           .lengthTick = std::max<std::int64_t>(1, qrbTicks(note.length, q)),
                                           .velocity = std::max<std::int64_t>(1, note.velocity),
                                           .channel = note.channel});
    }
    // Events come in time order; only a list out of order pays for the sort.
    const auto noteOrder = [](const QRBMIDINote& a, const QRBMIDINote& b) {
        // The order covers all five fields, so the same notes listed in another order still give
        // equal lists when pools are compared.
        return std::tie(a.tick, a.channel, a.pitch, a.lengthTick, a.velocity) <
               std::tie(b.tick, b.channel, b.pitch, b.lengthTick, b.velocity);
    };
    if (!std::is_sorted(events.notes.begin(), events.notes.end(), noteOrder)) {
        std::stable_sort(events.notes.begin(), events.notes.end(), noteOrder);
    }

    const auto ccOrder = [](const RPPMIDICC& a, const RPPMIDICC& b) {
        // Kind, number and channel come before the tick, which brings the events of one controller
        // together; the grouping below relies on it.
        return std::tie(a.kind, a.number, a.channel, a.tick, a.value) < std::tie(b.kind, b.number, b.channel, b.tick, b.value);
    };
    std::vector<RPPMIDICC> sortedCCs;
    // Points at the item's own list, or at the sorted copy when one is needed. The item is not
    // changed, and the copy must live as long as this pointer is used.
    const std::vector<RPPMIDICC>* ccs = &midi.ccs;
    if (!std::is_sorted(midi.ccs.begin(), midi.ccs.end(), ccOrder)) {
        sortedCCs = midi.ccs;
        std::stable_sort(sortedCCs.begin(), sortedCCs.end(), ccOrder);
        ccs = &sortedCCs;
    }
    // In that order the events of one controller are one run, which becomes
    // one controller with the run's points, its room taken once.
    for (auto run = ccs->begin(); run != ccs->end();) {
        // Reads the run's first event through the iterator, so the iterator may move on only after
        // the end of the run has been found.
        const auto sameController = [&](const RPPMIDICC& cc) {
            return cc.kind == run->kind && cc.number == run->number && cc.channel == run->channel;
        };
        const auto runEnd = std::find_if_not(run, ccs->end(), sameController);
        auto& controller = events.controllers.emplace_back(
            QRBMIDIController{.ctrlType = run->kind, .ctrlNum = run->number, .channel = run->channel});
        controller.breakpoints.reserve(static_cast<std::size_t>(runEnd - run));
        for (; run != runEnd; ++run) controller.breakpoints.push_back({qrbTicks(run->tick, q), run->value});
    }

    for (const auto& sysex : midi.sysEx) {
        events.sysex.push_back(normalizeSysExBytes(qrbTicks(sysex.tick, q), sysex.bytes));
    }
    // Sorted by tick alone and stably, so messages at the same tick keep the order in which the
    // item lists them.
    std::stable_sort(events.sysex.begin(), events.sysex.end(),
                     [](const QRBMIDISysEx& a, const QRBMIDISysEx& b) { return a.tick < b.tick; });
    return events;
}

// Settles the source's length once the items have all been seen. A declared end is preferred to
// the last event, and the result is then raised to what the items need: events ending at tick 120
// and a required length of 200 give 200.
void finishSource(SourceState& state, RPPPreflightReport& report) {
    auto& source = state.source;
    std::int64_t base = 0;
    if (source.lengthTick) {
        base = *source.lengthTick;
    } else {
        for (const auto& note : source.notes) base = std::max(base, note.tick + note.lengthTick);
        for (const auto& controller : source.controllers) {
            for (const auto& point : controller.breakpoints) base = std::max(base, point.tick);
        }
    }
    source.lengthTick = std::max(base, state.requiredLengthTick);
    const auto guid = source.provenance.find("rppPoolGUID");
    // The GUID is in the provenance for pooled items alone. If none of them carried a payload the
    // error is added, and the source is still returned without events.
    if (guid != source.provenance.end() && !state.payloadSignature) {
        report.addError("MIDI pool owner", std::nullopt, std::nullopt, std::nullopt,
                        "POOLEDEVTS " + guid->second + " has no item carrying its event payload.");
    }
}

}  // namespace

// The fingerprint is built here and not in eventsOf, since resolvePools compares the lists
// directly and would not use the text.
ItemEvents convertEvents(const RPPItem& item) {
    ItemEvents events = eventsOf(item);
    events.fingerprint = fingerprintOf(events);
    return events;
}

// Returns the sources in the order their first item appears, and the source id for each MIDI item.
// Conflicts and missing owners go to the report and do not stop the walk.
ResolvedPools resolvePools(const RPPProject& project, const RPPTickConverter& ticks, RPPPreflightReport& report,
                           const ConversionCancellationToken* cancellation) {
    ResolvedPools resolved;
    std::vector<SourceState> states;
    std::map<std::string, std::size_t> byKey;
    for (std::size_t b = 0; b < project.tracks.size(); ++b) {
        // Checked once per track; a cancelled conversion leaves by an exception and returns no
        // partial result.
        if (cancellation != nullptr) cancellation->throwIfCancelled();
        const RPPTrack& track = project.tracks[b];
        for (std::size_t j = 0; j < track.items.size(); ++j) {
            const RPPItem& item = track.items[j];
            if (!item.isMIDI) continue;
            const RPPItemMIDI& midi = item.midi.get();
            auto identity = identityOf(item, b, j);
            ItemEvents events = eventsOf(item);
            // An item outside a pool counts as a payload even when empty. A pooled item with no
            // events and no dropped SysEx merely refers to the pool, and must not be compared as
            // if it were an empty payload. This is worked out before the lists are moved away.
            const bool hasPayload = !events.notes.empty() || !events.controllers.empty() || !events.sysex.empty() ||
                                    !midi.pooled || midi.droppedSysExCount > 0;
            const std::int64_t declared = midi.endTick > 0 ? qrbTicks(midi.endTick, midi.ticksPerQN) : 0;
            const PayloadSignature signature{.droppedSysExCount = midi.droppedSysExCount,
                                             .declaredLengthTick = declared};
            // Taken as the difference of two positions, so the length belongs to the place where
            // the item lies on the timeline.
            const std::int64_t itemLength =
                std::max<std::int64_t>(0, ticks.ticksAt(item.position + item.length) - ticks.ticksAt(item.position));
            // The offset into the source plus the item's length: an item of four quarter notes
            // that starts one quarter into its source needs five.
            const std::int64_t required = roundHalfAway(item.midiSoffsQN * kQRBTicksPerQuarterNote) + itemLength;

            // The index stored for a new key is that of the state pushed just below, so a push
            // must follow each insertion.
            auto [found, inserted] = byKey.emplace(identity.poolKey, states.size());
            if (inserted) {
                SourceState state;
                state.source.id = identity.sourceID;
                if (!item.name.empty()) state.source.name = item.name;
                if (!midi.poolGUID.empty()) state.source.provenance["rppPoolGUID"] = midi.poolGUID;
                states.push_back(std::move(state));
            }
            // Taken after the push, which may move the states in memory; the reference is used
            // within this pass of the loop only.
            SourceState& state = states[found->second];
            if (hasPayload) {
                if (!state.payloadSignature) {
                    takePayload(state, std::move(events), signature, track, item);
                } else if (!samePayload(state, events, signature)) {
                    report.addError("MIDI pool conflict", track.name,
                                    item.name.empty() ? std::nullopt : std::optional<std::string>(item.name),
                                    item.position,
                                    "POOLEDEVTS " + item.midi.get().poolGUID + " has conflicting payload owners ('" +
                                        state.ownerTrackName + "' and '" + track.name +
                                        "'). The shared source is ambiguous; repair the pool in Reaper.");
                    // The first owner's events stay in the source, and the mark records that they
                    // are disputed.
                    state.source.provenance["payloadConflict"] = "true";
                }
            }
            // The longest declared end among the items wins.
            if (declared > 0) state.source.lengthTick = std::max(state.source.lengthTick.value_or(0), declared);
            // A looped item can outlast its source by repeating it, so it does not ask for a
            // longer one.
            if (!item.loop) state.requiredLengthTick = std::max(state.requiredLengthTick, required);
            // Keyed by the item's address, so the project's items must stay where they are while
            // the result is in use. The id may be moved now, because the source received its copy
            // earlier.
            resolved.sourceIDs.emplace(&item, std::move(identity.sourceID));
        }
    }
    std::int64_t dropped = 0;
    std::int64_t meta = 0;
    resolved.sources.reserve(states.size());
    for (auto& state : states) {
        // Must run before the source is moved out below, because it reads the events and writes
        // the length into it.
        finishSource(state, report);
        reportEndedNotes(state, report);
        dropped += state.droppedSysExCount;
        meta += state.metaEventCount;
        resolved.sources.push_back(std::move(state.source));
    }
    // The counts are summed over the sources, so the report gets one warning for the project and
    // not one per item.
    if (dropped > 0) {
        report.addWarning("MIDI SysEx", std::nullopt, std::nullopt, std::nullopt,
                          std::to_string(dropped) +
                              " SysEx event(s) used an unverified non-zero <X> flags field or malformed payload and "
                              "were dropped; their PPQ deltas were preserved so following MIDI events keep native "
                              "Reaper timing.");
    }
    if (meta > 0) {
        // Meta events are not SysEx: they are well-formed, only the document has no place for them.
        report.addWarning("MIDI meta events", std::nullopt, std::nullopt, std::nullopt,
                          std::to_string(meta) +
                              " MIDI meta event(s) (text, lyrics, markers, track names) are not carried; notes, "
                              "controllers and SysEx of the same items convert with their timing.");
    }
    return resolved;
}

}  // namespace RPPToQRBMIDI
