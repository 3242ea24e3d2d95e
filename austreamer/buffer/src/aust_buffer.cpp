/*
 * Buffer objects come from the C heap; operator new is noexcept, so when malloc fails the new
 * expression yields null and no constructor runs.
 */
#include "aust_buffer.h"

#include <stdlib.h>

void* AustBuffer::operator new(size_t size) noexcept { return malloc(size); }

void AustBuffer::operator delete(void* ptr) noexcept { free(ptr); }

AustBuffer::~AustBuffer() = default;
