#include "platform/web/options.h"

namespace tavoline::web {

const char USAGE[] = "usage: tavoline.html?[players=1|2][&computer][&demo][&mute | &volume=0..100]"
                     "[&record]\n";

const char HELP[] = "Steer a worm around a walled board to eat the digits 1 to 9.\n"
                    "\n"
                    "  players=2    two players at one keyboard\n"
                    "  computer     the computer steers Ruva, the second worm\n"
                    "  demo         the computer plays when no key comes at the title\n"
                    "  mute         no sound\n"
                    "  volume=N     sound at N of 100 (0 is mute); 100 unless told\n"
                    "  record       offer the game's recording as a download when it ends\n"
                    "\n"
                    "A recording dropped on the page (or opened with its button) is played back.\n"
                    "Keys: the arrows steer Diroz (player 1), W A S D steer Ruva (player 2),\n"
                    "P pauses, Esc asks whether to quit. On a touch screen a swipe steers Diroz,\n"
                    "a tap is Space.\n";

} // namespace tavoline::web
