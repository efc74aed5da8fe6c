// Test entry point shared by the suites that need the user's locale: byte
// strings turn into window text in the locale's character set (UTF-8 here).

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
