// The player's host sockets.
#ifndef VIREO_NET_SOCKETCONNECTOR_H
#define VIREO_NET_SOCKETCONNECTOR_H

class SocketConnector {};

#endif
