/*
 * Parses one short plain text and checks that parsing reports success.
 */
#include "tools/markdown/MarkdownElements.h"

#include <gtest/gtest.h>

TEST (MarkdownParser, Builds)
{
    orva::MarkdownParser p ("Hello");
    p.parse();
    EXPECT_TRUE (p.getParseResult().wasOk());
}
