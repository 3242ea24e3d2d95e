/*
 * The base of every streamer core object: a bag of string properties, and
 * the port table through which the object takes its memory, logging and
 * debug-pin services. A core object is always created with a non-null table
 * (the creating entry points refuse a null one); the table must outlive it.
 *
 * Properties are insert-only: a key, once set, keeps its first value. A
 * lookup that finds nothing returns the object's own empty string, the same
 * object on every call. Property lookups walk the map and are meant for
 * set-up, not for per-frame work.
 *
 * No locking: an object is used by one task at a time.
 */
#ifndef AUST_OBJECT_H
#define AUST_OBJECT_H

#include "aust_alloc.h"
#include "aust_port.h"
#include "aust_types.h"

class AustObject {
public:
    explicit AustObject(aust_port_func_tbl_t* tbl);
    AustObject(const AustObject&) = delete;
    AustObject& operator=(const AustObject&) = delete;

    /* An empty key returns false and changes nothing. Otherwise both strings
       are moved into a new map node; a key already present keeps its value,
       the new node is freed and the result is false. A new key: true. */
    bool setProperty(aust::string&& key, aust::string&& value);

    /* The value, or this object's empty string when the key is absent. */
    const aust::string& getPropertyValue(const aust::string& key) const;
    /* The same without making a string of the key. Not part of
       cis_acceptor_fw: its image library does not hold it. */
    const aust::string& getPropertyValue(const char* key) const;

    const Properties& getProperties() const { return properties_; }

    aust_port_func_tbl_t* getPortFuncTbl() const { return port_func_tbl_ptr_; }

protected:
    ~AustObject() = default;

private:
    const aust::string& lookup(std::string_view key) const;

    aust_port_func_tbl_t* port_func_tbl_ptr_;
    aust::custom_allocator<char> base_allocator_;
    Properties properties_;
    const aust::string empty_string_;
};

/* A log line through a port table; skipped when the table has no log entry. */
#define AUST_TBL_LOG(tbl, level, ...)                                  \
    do {                                                               \
        aust_port_func_tbl_t* aust_log_tbl_ = (tbl);                   \
        if (aust_log_tbl_ != nullptr && aust_log_tbl_->aust_log_printf) { \
            aust_log_tbl_->aust_log_printf((level), __VA_ARGS__);      \
        }                                                              \
    } while (0)

#endif /* AUST_OBJECT_H */
