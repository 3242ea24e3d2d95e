/*
 * The bond record types the LE connection applet (component id 33) and
 * the BR/EDR connection applet (id 49) keep for a peer, each under its own
 * id and keyed by the peer's identity address.
 */
#ifndef APPLET_BOND_DATA_H
#define APPLET_BOND_DATA_H

#ifdef __cplusplus
extern "C" {
#endif

enum applet_connection_bond_data_type {
    BOND_DATA_TYPE_CONNECTION = 0, /* gapc_bond_data_updated_t */
    BOND_DATA_TYPE_SECURITY = 1,   /* {pairing level, encryption key known} */
};

#ifdef __cplusplus
}
#endif

#endif /* APPLET_BOND_DATA_H */
