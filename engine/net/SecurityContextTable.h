// The player's table of security contexts, one per sandbox identity.
#ifndef VIREO_NET_SECURITYCONTEXTTABLE_H
#define VIREO_NET_SECURITYCONTEXTTABLE_H

class SecurityContextTable {
 public:
  // Drops the class tables and callbacks of every domain (on player reset).
  void DestroyClassTablesAndCallbacks() {}
};

#endif
