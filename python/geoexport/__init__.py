"""geoexport -- the geometry export library from Python."""


def from_dxf(dxf_path, geo_path, **options):
    """A DXF drawing into a geometry file (geoexport.dxf_in.from_dxf)."""
    from .dxf_in import from_dxf as convert
    return convert(dxf_path, geo_path, **options)
