/*
 * Compares the expectation with the written session, sets aside the differences the report
 * explains, and turns the rest into a limited number of lines per element. All entry points end in
 * the overload that takes an expectation.
 */
#include "VantrelConversionOrchestration/WrittenSessionCheck.h"

#include <map>

namespace {

constexpr std::size_t kNamed = 5;

}  // namespace

namespace WrittenSessionCheck {

std::string moreLine(std::string_view elementName, std::size_t more, std::size_t all) {
    return std::to_string(more) + " more " + std::string(elementName) + " differences (" + std::to_string(all) +
           " in all).";
}

Findings check(const QRBSession& source, const QRBSession& written, std::optional<SessionFormat> target,
               std::span<const std::string> reported) {
    return check(QRBSessionComparison::expect(source, target), written, reported);
}

Findings check(const QRBSessionComparison::Expectation& expected, const QRBSession& written,
               std::span<const std::string> reported) {
    using QRBSessionComparison::Difference;
    using QRBSessionComparison::Element;
    const auto all = QRBSessionComparison::compare(expected, written);
    const auto explained = QRBSessionComparison::explanations(all, reported);
    Findings findings;
    // Points into `all`, which must stay unchanged until the lines are made.
    std::vector<const Difference*> unexplained;
    // Totals are taken in this first pass, so that the second can tell when it has reached the
    // last difference of an element.
    std::map<Element, std::size_t> counted;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (explained[i]) {
            ++findings.reported;
            continue;
        }
        unexplained.push_back(&all[i]);
        ++counted[all[i].element];
    }
    std::map<Element, std::size_t> named;
    for (const Difference* difference : unexplained) {
        const auto shown = ++named[difference->element];
        if (shown <= kNamed) findings.warnings.push_back(difference->message);
        // With 8 volume differences, the first five give their messages, the sixth and seventh
        // nothing, and the eighth the line for 3 more of 8. With exactly five there is no counting
        // line.
        if (shown == counted[difference->element] && shown > kNamed)
            findings.warnings.push_back(
                moreLine(QRBSessionComparison::elementName(difference->element), shown - kNamed, shown));
    }
    return findings;
}

std::vector<std::string> differences(const QRBSession& source, const QRBSession& written) {
    // The limit per element holds here too, so a long list ends in a counting line.
    return check(source, written, QRBSessionComparison::readBackFormat(written), {}).warnings;
}

}  // namespace WrittenSessionCheck
