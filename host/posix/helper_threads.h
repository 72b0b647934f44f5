// Starting the helper threads of a search.
#pragma once

#include <pthread.h>

// Starts up to `count` threads running body(argument), with small stacks
// and every signal blocked, so that signals stay with the caller's thread;
// returns how many started.
int start_helper_threads(pthread_t* threads, int count, void* (*body)(void*), void* argument);
