#!/usr/bin/env python3
"""Writes X3D's node catalogue for quarzel from X3D's Unified Object Model.

    tools/x3d_catalogue.py MODEL.xml > src/x3d_catalogue.inc

The model (X3dUnifiedObjectModel-4.0.xml) lists every field type with its tuple size
and every concrete node with its fields: name, type, accessType and default. The
output is C++ that src/stdnodes.cpp and src/fieldtyp.h include:

  QUARZEL_X3D_TYPES(X)   X(Name, CODE, tuple size, is an array) for each type X3D adds
                         to VRML97's twenty;
  x3d_fields[]           {name, name kept, code, access, default text or nullptr};
  x3d_nodes[]            {name, component, level, first field, field count, the
                         containerField a child element of this type goes into in
                         the XML encoding when it names none}.

Nodes and fields come in the model's order, so the same model gives the same file.
"""
import sys
import xml.etree.ElementTree as ET

VRML97_TYPES = {
    "SFBool", "SFColor", "MFColor", "SFFloat", "MFFloat", "SFInt32", "SFImage", "MFInt32",
    "SFNode", "MFNode", "SFRotation", "MFRotation", "SFString", "MFString", "SFTime",
    "MFTime", "SFVec2f", "MFVec2f", "SFVec3f", "MFVec3f",
}

# Attributes of the XML encoding that the model lists among a node's fields (inherited
# from X3DNode; FontStyle's own style is a field), the IS element, and the
# ProtoInstance element, which is a statement of the XML encoding, not a node.
XML_ONLY_FIELDS = {"DEF", "USE", "class", "id", "style"}
XML_ONLY_NODES = {"ProtoInstance"}
XML_ONLY_NODE_FIELDS = {("Script", "field"), ("ComposedShader", "field"),
                        ("PackagedShader", "field"), ("ShaderProgram", "field")}

# Fields that X3D renamed from VRML97: the node keeps VRML97's name, by which the
# writer knows the field.
VRML97_NAMES = {
    ("Collision", "enabled"): "collide",
    ("LOD", "children"): "level",
    ("Switch", "children"): "choice",
}

ACCESS = {
    "initializeOnly": "X3dAccess::initialize_only",
    "inputOutput": "X3dAccess::input_output",
    "inputOnly": "X3dAccess::input_only",
    "outputOnly": "X3dAccess::output_only",
}


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main(path):
    root = ET.parse(path).getroot()
    out = [
        "// X3D's node catalogue, made by tools/x3d_catalogue.py from X3D's Unified Object",
        "// Model 4.0 (X3dUnifiedObjectModel-4.0.xml). Do not edit: run the tool again.",
        "// clang-format off",
        "",
        "// The field types X3D adds to VRML97's: name, code, tuple size, array.",
        "#define QUARZEL_X3D_TYPES(X) \\",
    ]
    types = [t for t in root.find("FieldTypes") if t.get("type") not in VRML97_TYPES]
    for t in types:
        name = t.get("type")
        array = "1" if t.get("isArray") == "true" else "0"
        out.append(f"  X({name}, {name.upper()}, {t.get('tupleSize')}, {array}) \\")
    out += ["", "#ifdef QUARZEL_X3D_CATALOGUE", "const X3dFieldEntry x3d_fields[] = {"]
    nodes = []
    count = 0
    for node in root.find("ConcreteNodes"):
        name = node.get("name")
        if name in XML_ONLY_NODES:
            continue
        interface = node.find("InterfaceDefinition")
        component = interface.find("componentInfo")
        first = count
        for f in interface.findall("field"):
            field = f.get("name")
            xml_attribute = field in XML_ONLY_FIELDS and f.get("inheritedFrom") == "X3DNode"
            if xml_attribute or field == "IS" or (name, field) in XML_ONLY_NODE_FIELDS:
                continue
            if f.get("type") == "xs:NMTOKEN":  # the name of a vertex attribute
                code = "SFSTRING"
            else:
                code = f.get("type").upper()
            kept = VRML97_NAMES.get((name, field), field)
            default = f.get("default")
            default = "nullptr" if default is None else c_string(default)
            out.append(f"    {{{c_string(field)}, {c_string(kept)}, {code}, "
                       f"{ACCESS[f.get('accessType')]}, {default}}},")
            count += 1
        container = interface.find("containerField")
        container = "children" if container is None else container.get("default")
        nodes.append(f"    {{{c_string(name)}, {c_string(component.get('name'))}, "
                     f"{component.get('level')}, {first}, {count - first}, "
                     f"{c_string(container)}}},")
    out += ["};", "const X3dNodeEntry x3d_nodes[] = {"] + nodes + ["};", "#endif", ""]
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: x3d_catalogue.py X3dUnifiedObjectModel-4.0.xml")
    main(sys.argv[1])
