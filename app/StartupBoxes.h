#pragma once

// When the start-up probe is asked for (StartupProbe.h), the message boxes
// that the start shows (before and while the main window is made) are
// answered at once, as their OK, No or Cancel would answer them, and each is
// listed in the probe's file before its other lines, in the order shown ("box
// <caption>\t<text>", UTF-8, a line break of the text as "\n"): a test of the
// real program sees what the start reported without a person at the screen.
// Called before the main window is made; without the probe nothing changes.
void AnswerStartupBoxes();
