/*
 * A buffer without storage: every request yields null and the size is 0.
 */
#include "empty_buffer.h"

void* EmptyBuffer::require(int) { return nullptr; }

void EmptyBuffer::release() {}

void* EmptyBuffer::payload() { return nullptr; }

int EmptyBuffer::size() { return 0; }
