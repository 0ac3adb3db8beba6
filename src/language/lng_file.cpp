// Reading one message from a language file with libxml2 (DOM and XPath).
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <climits>
#include <memory>
#include <string>

#include "language/lang_common.h"
#include "platform/platform.h"
#include "qbrl07/variant.h"

namespace qbrl::language {

namespace {

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct ContextFree {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct ObjectFree {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace

bool IsLngKey(const std::string& key) {
  if (key.empty() || !IsNameStart(static_cast<unsigned char>(key[0]))) return false;
  for (unsigned char c : key)
    if (!IsNameChar(c)) return false;
  return true;
}

std::string ReadLngMessage(const std::string& fileName, const std::string& key, const std::string& defaultText) {
  platform::Platform& os = platform::Platform::Current();
  if (!os.FileExists(fileName)) return defaultText;
  // The key becomes part of an XPath text: anything but a plain name could change what the
  // expression selects, so such a key has no message.
  if (!IsLngKey(key)) return defaultText;

  std::string data;
  try {
    data = os.ReadFile(fileName);
  } catch (const Exception&) {
    return defaultText;
  }
  if (data.size() > static_cast<std::size_t>(INT_MAX)) return defaultText;

  xmlInitParser();
  // No network, no external entities or DTDs, no messages on standard error.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(data.data(), static_cast<int>(data.size()), nullptr, nullptr, options));
  if (!doc || !xmlDocGetRootElement(doc.get())) return defaultText;

  std::unique_ptr<xmlXPathContext, ContextFree> ctx(xmlXPathNewContext(doc.get()));
  if (!ctx) return defaultText;
  const std::string xpath = Format("//%s/@%s", {key, "Msg"});
  std::unique_ptr<xmlXPathObject, ObjectFree> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx.get()));
  if (!result || result->type != XPATH_NODESET || xmlXPathNodeSetIsEmpty(result->nodesetval)) return defaultText;

  xmlNode* node = result->nodesetval->nodeTab[0];
  if (node->type != XML_ATTRIBUTE_NODE) return std::string();
  xmlChar* text = xmlNodeGetContent(node);
  std::string message = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return message;
}

}  // namespace qbrl::language
