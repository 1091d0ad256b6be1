// Text helpers shared by the XML classes and the global natives: escaping text for use inside
// XML content and attribute values.
#ifndef VIREO_CORE_NATIVES_XMLHELPERS_H
#define VIREO_CORE_NATIVES_XMLHELPERS_H

class GlintString;

class XMLHelpers {
 public:
  // Appends text to out with "&", '"', "'", "<" and ">" written as their entities; every
  // other byte (a non-breaking space too) is kept.
  static void EscapeXMLText(const char* text, GlintString& out);
};

#endif
