/*
 * Splices route blocks in and out of the raw bytes of one track container. The path functions
 * first decode where the existing routes lie; each is then cut out by offset and, when the row
 * feeds a known bus, a freshly built block goes into the same place. Work runs from the highest
 * offset down, because a splice shifts everything behind it while the decoded offsets stay as they
 * were. After each splice the enclosing blocks take on the size difference, so their headers keep
 * matching their contents. A row without an output, or with one the catalogue does not hold, goes
 * to the clearing functions instead.
 */
#include "VantrelPTXWrite/Mixer/PTXMainOutputRoutes.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Mixer/detail/PTXMixerBytes.h"

#include <algorithm>
#include <cstdlib>

namespace PTXRoutingWriter {

namespace {

using namespace PTXMixerBytes::detail;
using Route = PTXTrackMixerLayout::RouteField;

// Tracks of other kinds keep their routes: both clearing functions return at once for them, the
// decoding one before it looks for a routing path.
bool removesRoutes(const std::string& kind) {
    return kind == "audio" || kind == "aux" || kind == "routing_folder" || kind == "Instrument";
}

// Turns a container without a decodable routing path into a layout fault that names the track.
PTXTrackMixerLayout::MainRoutes decoded(std::span<const std::byte> container, const PTXLayoutPlan::TrackRow& row) {
    auto routes = PTXTrackMixerLayout::mainRoutes(container);
    if (!routes) throw PTXLayoutPlan::Fault::unexpectedLayout(row.name, "main output routing path is missing");
    return std::move(*routes);
}

// Back-to-front order lets callers splice at each decoded offset in turn without correcting the
// offsets still to come.
std::vector<Route> highestFirst(std::vector<Route> routes) {
    std::stable_sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) { return a.block.offset > b.block.offset; });
    return routes;
}

// The block type of a route as Pro Tools 2019 saves it.
constexpr std::uint16_t kEarlierRouteBlockType = 4;

// The bus supplies the contents, but the block type comes from the route being replaced, so the
// new block stays in the form of the container's generation.
RouteFieldSpec fieldFor(const PTXLayoutPlan::RouteRow& r, const std::string& name, const Route& replaced,
                        std::int64_t minimumSize) {
    return {.busNumber = r.busOrdinal,
            .formatCode = r.rowKind,
            .busName = name,
            .minimumSize = minimumSize,
            .primaryOverride = r.valueA,
            .secondaryOverride = r.valueB,
            .identity = r.identity,
            .subIdentity = r.secondaryIdentity.empty() ? std::nullopt : std::optional{r.secondaryIdentity},
            .blockType = replaced.block.blockType};
}

}  // namespace

std::vector<std::byte> makeRouteField(const RouteFieldSpec& s) {
    Bytes payload;
    ByteSink::appendU16le(payload, s.busNumber);
    append(payload, {1, 1, 0, 0, 0, 0, 0x2A, 0, 0, 0});
    appendIdentity(payload, s.identity);
    // Both branches add 16 bytes, so the bus name starts at the same payload position with or
    // without a sub-identity.
    if (s.subIdentity && s.subIdentity->size() == 8) {
        append(payload, {0, 0, 0, 0, 0x2A, 0, 0, 0});
        append(payload, *s.subIdentity);
    } else {
        appendZeros(payload, 16);
    }
    appendText(payload, s.busName);
    // The fallbacks chain: with format code 6 and no overrides all three code bytes are 6; with
    // only the primary override set to 2 they are 6, 2 and 2.
    const std::uint8_t primary = s.primaryOverride.value_or(s.formatCode);
    append(payload, {s.formatCode, primary, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // The earlier form ends here and is not padded, so minimumSize has no effect on it.
    if (s.blockType == kEarlierRouteBlockType) return block(kEarlierRouteBlockType, PTXContentType::routeField, payload);
    append(payload, {0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x0C, s.secondaryOverride.value_or(primary), 0});
    // A block's size counts its two content type bytes as well as the payload: a minimum of 80
    // pads the payload to 78.
    if (static_cast<std::int64_t>(payload.size()) < s.minimumSize - 2)
        appendZeros(payload, static_cast<std::size_t>(s.minimumSize - 2) - payload.size());
    return block(RouteFieldSpec::kLaterRouteBlockType, PTXContentType::routeField, payload);
}

std::optional<std::string> writeMainOutputPath(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row,
                                               const PTXLayoutPlan& plan) {
    // Tested before decoding, so a track kind that keeps its routes needs no readable routing path
    // when it has no output.
    if (!row.output || row.output->empty()) {
        clearMainOutputRoutes(container, row);
        return std::nullopt;
    }
    return writeMainOutputRoutes(container, decoded(container, row), row, plan);
}

std::optional<std::string> writeMainOutputRoutes(std::vector<std::byte>& container, const PTXTrackMixerLayout::MainRoutes& routes,
                                                 const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan) {
    if (!row.output || row.output->empty()) {
        clearMainOutputRoutes(container, routes, row);
        return std::nullopt;
    }
    const auto bus = plan.routingCatalog.find(*row.output);
    if (bus == plan.routingCatalog.end()) {
        // The template's placeholder route would feed the donor session's bus.
        clearMainOutputRoutes(container, routes, row);
        return "Track '" + row.name + "' feeds '" + *row.output +
               "', which the session's bus catalogue does not hold; its main output is left unassigned.";
    }
    // Existing routes are replaced one for one; a track whose list is empty gets no route here.
    auto list = routes.routes;
    // With the variable set to 1 and a bus that has a secondary identity, the route at the lowest
    // offset drops out of the work list and its bytes stay in the container as they are.
    if (const char* skip = std::getenv("PTX_ROUTING_SKIP_PANNER_FOR_SUBPATH");
        skip && std::string(skip) == "1" && !bus->second.secondaryIdentity.empty() && !list.empty()) {
        std::stable_sort(list.begin(), list.end(), [](const Route& a, const Route& b) { return a.block.offset < b.block.offset; });
        list.erase(list.begin());
    }
    // Just the first additional output is considered, and it adds no route when the catalogue does
    // not hold it.
    const PTXLayoutPlan::RouteRow* extra = nullptr;
    if (!row.additionalOutputs.empty())
        if (const auto x = plan.routingCatalog.find(row.additionalOutputs.front()); x != plan.routingCatalog.end()) extra = &x->second;
    for (const auto& t : highestFirst(list)) {
        // Passing the old size as the minimum keeps a route of the later form from becoming
        // shorter than the one it replaces.
        auto bytes = makeRouteField(fieldFor(bus->second, *row.output, t, t.block.size));
        if (extra) {
            // The extra route replaces nothing and so has no minimum size, but it takes its block
            // type from the same old route.
            append(bytes, makeRouteField(fieldFor(*extra, row.additionalOutputs.front(), t, 0)));
            // The count rises by one for each route replaced, as each gets an extra one behind it.
            // It lies before the routes, so the splices do not move it.
            ByteSink::patchU16le(
                container, routes.countOffset,
                static_cast<std::uint16_t>(ByteCursor::at(container, routes.countOffset).u16le("route count") + 1),
                "route count", BuildFailure::fromSink);
        }
        // Measured over whole blocks, headers included; it is negative when the new bytes are
        // shorter.
        const auto delta = static_cast<std::int64_t>(bytes.size()) - (t.block.end - t.block.offset);
        container.erase(container.begin() + t.block.offset, container.begin() + t.block.end);
        container.insert(container.begin() + t.block.offset, bytes.begin(), bytes.end());
        for (const auto& h : t.path) growBlock(container, h.offset, delta, "main output owner size");
    }
    return std::nullopt;
}

void clearMainOutputRoutes(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row) {
    if (!removesRoutes(row.kind)) return;
    clearMainOutputRoutes(container, decoded(container, row), row);
}

void clearMainOutputRoutes(std::vector<std::byte>& container, const PTXTrackMixerLayout::MainRoutes& routes,
                           const PTXLayoutPlan::TrackRow& row) {
    if (!removesRoutes(row.kind) || routes.routes.empty()) return;
    for (const auto& t : highestFirst(routes.routes)) {
        const auto length = t.block.end - t.block.offset;
        // Every enclosing size is checked before this route is erased, so that subtracting its
        // length cannot take one below zero.
        for (const auto& h : t.path)
            if (blockSize(container, h.offset, "main output owner size") < length)
                throw PTXLayoutPlan::Fault::unexpectedLayout(row.name, "main output owner size is invalid");
        container.erase(container.begin() + t.block.offset, container.begin() + t.block.end);
        for (const auto& h : t.path) growBlock(container, h.offset, -length, "main output owner size");
    }
    // Zeroed once after the loop, since no route is left to count.
    ByteSink::patchU16le(container, routes.countOffset, 0, "route count", BuildFailure::fromSink);
}

}  // namespace PTXRoutingWriter
