// The Shell Link reader takes bytes from any file a user drops: it must find the local path of
// a well-formed link and refuse everything else without reading outside the data.

#include <gtest/gtest.h>

#include "common/shell_link.h"
#include "support/shell_link_fixture.h"

namespace corvane::test {
namespace {

TEST(ShellLink, ReadsTheLocalPathOfEveryForm)
{
    for (const LinkForm form : {LinkForm::Plain, LinkForm::WithoutIdList, LinkForm::Unicode,
                                LinkForm::UnicodeWithoutIdList}) {
        const auto expected = std::optional<std::string>("/home/user/report.doc");
        EXPECT_EQ(shellLinkLocalPath(buildShellLink("/home/user/report.doc", form)), expected)
            << static_cast<int>(form);
        EXPECT_EQ(shellLinkLocalPath(buildShellLink("/home/user/", form, "report.doc")), expected)
            << static_cast<int>(form);
    }
}

TEST(ShellLink, SystemCodePagePathsAreGbk)
{
    // "/文件.txt" in GBK: 文 = CE C4, 件 = BC FE.
    const std::string gbkPath = "/\xCE\xC4\xBC\xFE.txt";
    EXPECT_EQ(shellLinkLocalPath(buildShellLink(gbkPath)), std::optional<std::string>("/文件.txt"));
}

TEST(ShellLink, EveryTruncationIsRefused)
{
    for (const LinkForm form : {LinkForm::Plain, LinkForm::Unicode}) {
        const ByteSet link = buildShellLink("/a/b.txt", form);
        // The last four bytes are the optional terminal block; anything shorter loses LinkInfo.
        for (std::size_t length = 0; length + 4 < link.size(); ++length)
            EXPECT_FALSE(shellLinkLocalPath(ByteView(link).first(length))) << length;
    }
}

TEST(ShellLink, DamagedFieldsAreRefused)
{
    const ByteSet good = buildShellLink("/a/b.txt", LinkForm::WithoutIdList);
    const std::size_t info = 0x4C; // LinkInfo follows the header directly
    struct Damage
    {
        const char* name;
        std::size_t at;
        Byte value;
    };
    const Damage damages[] = {
        {"header size", 0, 0x4D},
        {"class id", 4, 0x02},
        {"no link info flag", 0x14, 0x00},
        {"link info larger than the file", info + 1, 0x7F},
        {"header size beyond link info", info + 4, 0xF0},
        {"no local base path", info + 8, 0x00},
        {"base path offset outside", info + 0x10, 0xFF},
        {"id list size beyond the file", 0x14, 0x83}, // claims an ID list that is not there
    };
    for (const Damage& damage : damages) {
        ByteSet link = good;
        link[damage.at] = damage.value;
        EXPECT_FALSE(shellLinkLocalPath(link)) << damage.name;
    }
    EXPECT_TRUE(shellLinkLocalPath(good));
}

TEST(ShellLink, UnterminatedStringsAreRefused)
{
    ByteSet link = buildShellLink("/a/b.txt", LinkForm::WithoutIdList);
    link.resize(link.size() - 4); // drop the terminal block: LinkInfo ends the file
    // Overwrite both terminating zeros (base path and suffix) at the end of LinkInfo.
    link[link.size() - 1] = 'x';
    const std::size_t baseEnd = link.size() - 2;
    link[baseEnd] = 'y';
    EXPECT_FALSE(shellLinkLocalPath(link));
}

} // namespace
} // namespace corvane::test
