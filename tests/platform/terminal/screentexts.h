// What the game's screens say, as the end-to-end tests read them off a terminal.
#pragma once

#include <string>

namespace tavoline::testing {

inline const std::string TITLE = "- *    T a v o l i n e    * -";
inline const std::string PRESSANYKEY = "Press any key to continue";
inline const std::string STARTBOX = " Push Space bar to start!";
inline const std::string QUITBOX = "      Quit (Y/N)?        ";
inline const std::string PAUSEBOX = "Game Paused...Push Space!";
inline const std::string STATUS_ONE = "Level:  1   DIROZ ->  Lives:  5            0";
inline const std::string STATUS_TWO =
    "          0  Lives:  5   <- RUVA    Level:  1   DIROZ ->  Lives:  5            0";

} // namespace tavoline::testing
