// Where the children of a pool folder go: its folders and its files, each in stored order.
#include "VantrelSteinbergRead/CPRAudioPoolTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Children named by a recipe: an upper-case letter is a folder, a lower-case one a file.
std::vector<CPRPoolNode> childrenOf(const std::string& recipe) {
    std::vector<CPRPoolNode> children;
    for (const char c : recipe) children.push_back({.isFolder = c >= 'A' && c <= 'Z', .name = std::string(1, c)});
    return children;
}

std::string namesOf(const std::vector<CPRPoolNode>& nodes) {
    std::string names;
    for (const auto& node : nodes) names += node.name;
    return names;
}

TEST(CPRAudioPoolTree, AFoldersChildrenGoToItsFoldersAndFilesInStoredOrder) {
    struct Case {
        const char* recipe;
        const char* folders;
        const char* files;
    };
    const Case kCases[] = {
        {"", "", ""},
        {"ABCD", "ABCD", ""},       // entry records only, as a written project's pool holds them
        {"abcd", "", "abcd"},       // clip leaves only
        {"aBcDe", "BD", "ace"},     // both kinds, starting with a file
        {"AbCdE", "ACE", "bd"},     // both kinds, starting with a folder
        {"abcdE", "E", "abcd"},     // one folder last
        {"Abcde", "A", "bcde"},     // one folder first
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.recipe);
        CPRPoolNode folder{.isFolder = true, .name = "Audio"};
        CPRAudioPoolTree::placeChildren(folder, childrenOf(c.recipe));
        EXPECT_EQ(namesOf(folder.folders), c.folders);
        EXPECT_EQ(namesOf(folder.files), c.files);
        for (const auto& child : folder.folders) EXPECT_TRUE(child.isFolder) << child.name;
        for (const auto& child : folder.files) EXPECT_FALSE(child.isFolder) << child.name;
    }
}

}  // namespace
