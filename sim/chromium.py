"""A page as Chromium's UI Automation provider presents it, after
ui/accessibility/platform/ax_platform_node_win.cc (chromium/chromium at
01466963a42b3bd5fdbe5bc5ac17bff6304b058d):

- ClassName is the element's HTML `class` attribute (GetPropertyValueImpl,
  UIA_ClassNamePropertyId: the node's kClassName string attribute). An element without one
  answers an empty class name; text nodes never have one (a DOM text node has no
  attributes).
- The Text pattern is offered by documents, text fields and text only
  (GetPatternProviderFactoryMethod, UIA_TextPatternId: IsPlatformDocument() ||
  IsTextField() || IsText()): never by buttons, links, groups or rows.
- The pattern's document range is the node's text: a document's is the whole text of what
  it holds (not its name), a text field's its value, a text node's its text.
"""
from .desktop import Element

TEXT_PATTERN_TYPES = ("Document", "Edit", "Text")


def text_of(element):
    """The whole text under `element`: the text of its leaves, one line each."""
    leaves = [node for node in element.walk() if not node.children]
    return "\n".join(node.text if node.control_type == "Edit" and node.text is not None else node.name
                     for node in leaves if node.name or node.text)


def present(root):
    """Gives the Text pattern to the elements of `root`'s tree that Chromium gives it to,
    and takes it from every other; a text node loses its class name. A text field keeps
    the value it was given as `text` (its range's text); a document's text is computed."""
    for element in [root, *root.walk()]:
        if element.control_type == "Text":
            element.class_name = ""
            element.text = element.name
        elif element.control_type == "Edit":
            element.text = element.text if element.text is not None else ""
        elif element.control_type == "Document":
            element.text = text_of(element)
        else:
            element.text = None
    return root


def document(name, children, class_name=""):
    """A document node (the page's root web area) holding `children`."""
    return Element("Document", name, children, class_name=class_name)
