// korvel-send: hands a Korvel device the Wi-Fi network's name and password
// from a terminal or a script (see korvel-send --help).

#include <clocale>

#include "cli/korvelsend.h"
#include "cli/platform/console.h"

int main(int argc, char** argv)
{
    console::prepareStandardStreams();
    // The system's error texts in the user's language, read in the user's character set.
    std::setlocale(LC_ALL, "");
    return runKorvelSend(console::arguments(argc, argv));
}
