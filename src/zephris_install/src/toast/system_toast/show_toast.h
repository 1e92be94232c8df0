// One Windows toast with two lines of text, under the installer's own
// application name. Without toast support the call only logs.
#pragma once

#include <string>

void ShowToast(const std::wstring& first_line, const std::wstring& second_line);

// Takes the toasts shown so far off the screen and forgets the toast set-up,
// so that the next toast of one test process sets toasts up anew.
void ResetShowToastForTesting();
