#include "aust_object.h"

#include <utility>

AustObject::AustObject(aust_port_func_tbl_t* tbl)
    : port_func_tbl_ptr_(tbl), base_allocator_(tbl), properties_(Properties::allocator_type(base_allocator_))
{
}

bool AustObject::setProperty(aust::string&& key, aust::string&& value)
{
    if (key.empty()) {
        return false;
    }
    /* The node is made before the key is looked up; a key already present
       frees it again and keeps the value it has. */
    return properties_.emplace(std::move(key), std::move(value)).second;
}

const aust::string& AustObject::lookup(std::string_view key) const
{
    const auto it = properties_.find(key);
    return it != properties_.end() ? it->second : empty_string_;
}

const aust::string& AustObject::getPropertyValue(const aust::string& key) const { return lookup(key); }
