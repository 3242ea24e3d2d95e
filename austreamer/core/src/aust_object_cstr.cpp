/* The C-string lookup, in a unit of its own: the image libraries of
   dualmode_media_fw and handsfree_fw hold it, cis_acceptor_fw's does not. */
#include "aust_object.h"

const aust::string& AustObject::getPropertyValue(const char* key) const
{
    return key != nullptr ? lookup(key) : lookup(std::string_view());
}
