#include "VantrelConversionOrchestration/WrittenSessionCheck.h"

#include "VantrelCore/Rules/QRBSessionComparison.h"

#include <map>

namespace {

constexpr std::size_t kNamed = 5;

}  // namespace

namespace WrittenSessionCheck {

std::vector<std::string> differences(const QRBSession& source, const QRBSession& written) {
    using QRBSessionComparison::Element;
    std::vector<std::string> out;
    std::map<Element, std::size_t> counted;
    const auto all = QRBSessionComparison::compare(source, written);
    for (const auto& difference : all) ++counted[difference.element];
    std::map<Element, std::size_t> named;
    for (const auto& difference : all) {
        const auto shown = ++named[difference.element];
        if (shown <= kNamed) out.push_back(difference.message);
        if (shown == counted[difference.element] && shown > kNamed)
            out.push_back(std::to_string(shown - kNamed) + " more " +
                          std::string(QRBSessionComparison::elementName(difference.element)) + " differences (" +
                          std::to_string(shown) + " in all).");
    }
    return out;
}

}  // namespace WrittenSessionCheck
