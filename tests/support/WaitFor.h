// Waiting for an event in a test without sleeping for a guessed time: the Qt
// event loop runs until the condition holds or the bound passes.
#pragma once

#include <functional>

// True when `done` became true within timeoutMs; Qt events are processed meanwhile.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);
