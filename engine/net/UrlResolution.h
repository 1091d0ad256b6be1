// The player URL and the base URL that relative URLs resolve against.
#ifndef VIREO_NET_URLRESOLUTION_H
#define VIREO_NET_URLRESOLUTION_H

class UrlResolution {};

#endif
