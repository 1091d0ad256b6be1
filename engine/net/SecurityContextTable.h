// The player's table of security contexts, one per sandbox identity. So far a context is
// made per URL (the page that scripts the movie asks for its own) and lives as long as the
// player, whatever its holders' count says; realms, tunnels and policy files come with the
// security layer.
#ifndef VIREO_NET_SECURITYCONTEXTTABLE_H
#define VIREO_NET_SECURITYCONTEXTTABLE_H

class Allocator;
class SecurityContext;

class SecurityContextTable {
 public:
  SecurityContextTable() = default;
  ~SecurityContextTable() { DestroyAll(); }

  // Drops the class tables and callbacks of every domain (on player reset).
  void DestroyClassTablesAndCallbacks() {}
  // The context of a URL, made on first need from the allocator; the table keeps it.
  // Null for a null URL or when memory runs out.
  SecurityContext* GetContextForURL(Allocator* allocator, const char* url);
  // Frees every context (the player is going away).
  void DestroyAll();

 private:
  struct Entry;
  Entry* entries_ = nullptr;

  SecurityContextTable(const SecurityContextTable&) = delete;
  SecurityContextTable& operator=(const SecurityContextTable&) = delete;
};

#endif
