#pragma once
// The log's message boxes as SDL simple message boxes (no parent window). The log itself turns
// boxes into lines on standard error when KESTRIX_NO_MESSAGEBOX is set (non-empty, not "0"), so
// nothing blocks under test; a box SDL cannot show (no display) becomes such a line too.

void InstallSdlMessageBoxHandler();
