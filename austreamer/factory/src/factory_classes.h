/* What the element and buffer halves of the factory share: the image a
   library is built for and its class tables' rows. Built per image. */
#ifndef AUST_FACTORY_CLASSES_H
#define AUST_FACTORY_CLASSES_H

#include <stddef.h>

namespace aust_factory {

/* Image bits of the class tables. */
enum : unsigned {
    C = 1u, /* cis_acceptor_fw */
    D = 2u, /* dualmode_media_fw */
    H = 4u  /* handsfree_fw */
};

#if defined(ZV_IMAGE_CIS_ACCEPTOR_FW)
constexpr unsigned kImage = C;
#elif defined(ZV_IMAGE_DUALMODE_MEDIA_FW)
constexpr unsigned kImage = D;
#elif defined(ZV_IMAGE_HANDSFREE_FW)
constexpr unsigned kImage = H;
#else
#error "the factory is built per image"
#endif

template <class Base>
using maker_t = Base* (*)();

template <class Base, class T>
Base* construct()
{
    return new T();
}

/* The constructor of T where this image holds T, else none; a class of
   another image is never named, so its code is not linked here. */
template <class Base, class T, unsigned Images>
constexpr maker_t<Base> class_of()
{
    if constexpr ((Images & kImage) != 0u) {
        return &construct<Base, T>;
    } else {
        return nullptr;
    }
}

template <class Row, size_t N>
auto maker_of(const Row (&rows)[N], decltype(Row::type) type) -> decltype(Row::make)
{
    for (const Row& row : rows) {
        if (row.type == type && row.make != nullptr) {
            return row.make;
        }
    }
    return nullptr;
}

} // namespace aust_factory

#endif /* AUST_FACTORY_CLASSES_H */
