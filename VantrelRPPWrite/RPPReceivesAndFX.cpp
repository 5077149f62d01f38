// The passes that complete written tracks: receive lines for bus members and
// sends with their envelopes, and the FX chains of inserts that carry REAPER's
// own plug-in text.
#include "VantrelRPPWrite/RPPAutomationEnvelopes.h"
#include "VantrelRPPWrite/detail/RPPRenderContext.h"

#include <algorithm>
#include <cmath>

namespace RPPWriterDetail {
namespace {

using namespace RPPAutomationEnvelopes;

struct ReceiveValues {
    std::int64_t mode = 0;
    double volume = 1.0;
    double pan = 0.0;
    std::int64_t mute = 0;
};

// AUXRECV source mode volume pan mute mono-sum phase source-channel
// destination-channel pan-law MIDI-channels automation-mode name.
void addReceiveLine(RPPElement& receiver, std::int64_t sourceIndex, const ReceiveValues& values) {
    receiver.addLine({"AUXRECV", sourceIndex, values.mode, values.volume, values.pan, values.mute, 0, 0, 0, 0, "-1:U", 0,
                      -1, ""});
}

ReceiveValues sendValues(const RenderContext& context, const QRBSend& send) {
    const auto& options = context.trackData;
    ReceiveValues values{.mode = send.preFader ? 3 : 0};
    if (options.sendVolumeAutomation && send.volume && send.volume->size() == 1) {
        values.volume = amplitudeFromDecibels(send.volume->front().value);
    }
    if (options.sendPanAutomation && send.pan && send.pan->size() == 1) {
        const auto left = static_cast<double>(send.pan->front().value);
        values.pan = (send.panR && send.panR->size() == 1) ? (left + static_cast<double>(send.panR->front().value)) / 200.0
                                                           : left / 100.0;
    }
    const bool fewMutePoints = !send.mute || send.mute->size() < 2;
    if (options.sendMuteAutomation && fewMutePoints && (!send.active || send.muted)) values.mute = 1;
    return values;
}

void addSendEnvelopes(const RenderContext& context, const QRBSend& send, RPPElement& receiver) {
    const auto& options = context.trackData;
    const auto rate = context.adapter.session.sampleRate;
    const auto offset = context.adapter.timelineOffset;
    if (options.sendVolumeAutomation && send.volume && send.volume->size() >= 2) {
        receiver.addChild(sendVolumeEnvelope(*send.volume, rate, offset));
    }
    if (options.sendMuteAutomation && send.mute && send.mute->size() >= 2) {
        receiver.addChild(sendMuteEnvelope(*send.mute, rate, offset));
    }
    const bool panPoints = (send.pan && send.pan->size() >= 2) || (send.panR && send.panR->size() >= 2);
    if (options.sendPanAutomation && (send.pan || send.panR) && panPoints) {
        const std::vector<QRBIntegerPoint> none;
        receiver.addChild(sendPanEnvelope(send.pan ? *send.pan : none, send.panR ? *send.panR : none, rate, offset));
    }
}

// A bus that several receiving tracks take: each takes every source by a receive.
void writeMultiReceiverReceives(RenderContext& context) {
    for (const auto& entry : context.receivePlan->multiReceiverPlans) {
        for (const auto& receiver : entry.receivers) {
            const auto element = context.trackElements.find(receiver);
            if (element == context.trackElements.end()) continue;
            for (const auto& source : entry.sources) {
                if (const auto index = context.trackIndex.find(source); index != context.trackIndex.end()) {
                    addReceiveLine(*element->second, index->second, {});
                }
            }
        }
        auto join = [](const std::vector<std::string>& names) {
            std::string text;
            for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
            return text;
        };
        context.projectNotes.push_back("Bus \"" + entry.bus + "\": " + join(entry.receivers) + " receive from " +
                                       join(entry.sources) + " via Send/Receive (multi-receiver bus)");
    }
}

void writeOutputReceives(RenderContext& context) {
    for (const auto& track : context.tracks) {
        if (!track.output || !context.trackIndex.contains(track.name)) continue;
        const auto receivers = context.receiversByBus.find(*track.output);
        if (receivers == context.receiversByBus.end()) continue;
        for (const auto& receiver : receivers->second) {
            if (receiver == track.name) continue;
            const auto element = context.trackElements.find(receiver);
            if (element == context.trackElements.end()) continue;
            addReceiveLine(*element->second, context.trackIndex.at(track.name), {});
        }
    }
}

void writeSends(RenderContext& context) {
    for (const auto& track : context.tracks) {
        const auto source = context.trackIndex.find(track.name);
        if (source == context.trackIndex.end()) continue;
        for (const auto& send : track.sends) {
            const auto receivers = context.receiversByBus.find(send.bus);
            if (receivers == context.receiversByBus.end() || receivers->second.empty()) {
                context.adapter.notes.push_back("Track '" + track.name + "': send to '" + send.bus +
                                                "' was left out: no track receives that bus.");
                continue;
            }
            for (const auto& receiver : receivers->second) {
                const auto element = context.trackElements.find(receiver);
                if (element == context.trackElements.end()) continue;
                addReceiveLine(*element->second, source->second, sendValues(context, send));
                addSendEnvelopes(context, send, *element->second);
            }
        }
    }
}

RPPElementRef pluginElement(const QRBInsert& insert) {
    const auto blank = insert.hostLine.find(' ');
    RPPElementRef plugin;
    if (blank != std::string::npos && blank > 0 && blank + 1 < insert.hostLine.size()) {
        const auto keyword = insert.hostLine.substr(0, blank);
        if (keyword == "VST" || keyword == "JS" || keyword == "DX" || keyword == "AU") {
            plugin = RPPElement::create(keyword);
            plugin->rawHeader = insert.hostLine.substr(blank + 1);
        }
    }
    if (!plugin) plugin = RPPElement::create("VST");
    std::size_t start = 0;
    while (start <= insert.hostBody.size()) {
        const auto end = insert.hostBody.find('\n', start);
        auto line = insert.hostBody.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) plugin->addRaw(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return plugin;
}

void addInsert(const RenderContext& context, const QRBInsert& insert, RPPElement& chain) {
    chain.addLine({"BYPASS", insert.bypassed ? 1 : 0, insert.offline ? 1 : 0, 0});
    chain.addChild(pluginElement(insert));
    if (!insert.presetName.empty()) chain.addLine({"PRESETNAME", insert.presetName});
    chain.addLine({"FLOATPOS", 0, 0, 0, 0});
    if (insert.wet) chain.addLine({"WET", *insert.wet});
    chain.addLine({"FXID", insert.hostFXID.empty() ? newGUID() : insert.hostFXID});
    chain.addLine({"WAK", 0, 0});
    const double rate = static_cast<double>(context.adapter.session.sampleRate);
    for (const auto& parameter : insert.params) {
        if (!parameter.lane || parameter.lane->empty()) continue;
        auto header = std::to_string(parameter.index);
        if (!parameter.id.empty() && parameter.id != header) header += ":" + parameter.id;
        auto envelope = RPPElement::create("PARMENV", {header, "0", "1", "0.5"});
        envelope->addLine({"ACT", 1, -1});
        envelope->addLine({"VIS", 1, 1, 1});
        envelope->addLine({"ARM", 0});
        envelope->addLine({"DEFSHAPE", 0, -1, -1});
        for (const auto& point : *parameter.lane) {
            envelope->addLine({"PT", static_cast<double>(point.position) / rate, point.value, point.extra});
        }
        chain.addChild(envelope);
    }
}

}  // namespace

void writeReceivesAndSends(RenderContext& context) {
    if (context.receivePlan) {
        writeMultiReceiverReceives(context);
    } else if (context.trackData.mainRoutingAssignments) {
        writeOutputReceives(context);
    }
    if (context.trackData.sendRoutingAssignments) writeSends(context);
}

void writeHostFXChains(RenderContext& context) {
    for (const auto& track : context.tracks) {
        const auto element = context.trackElements.find(track.name);
        if (element == context.trackElements.end()) continue;
        std::vector<const QRBInsert*> inserts;
        for (const auto& insert : track.inserts) {
            if (!insert.hostLine.empty() && !insert.hostBody.empty()) inserts.push_back(&insert);
        }
        if (inserts.empty()) continue;
        std::stable_sort(inserts.begin(), inserts.end(), [](auto* a, auto* b) { return a->slot < b->slot; });
        auto chain = RPPElement::create("FXCHAIN");
        chain->addLine({"WNDRECT", 0, 0, 0, 0});
        chain->addLine({"SHOW", 0});
        chain->addLine({"LASTSEL", 0});
        chain->addLine({"DOCKED", 0});
        for (const auto* insert : inserts) addInsert(context, *insert, *chain);
        element->second->addChild(chain);
    }
}

}  // namespace RPPWriterDetail
