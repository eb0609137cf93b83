#!/usr/bin/python3
# vtkpeer.py -- VTK as a peer of the widget in the benchmark: the same lit,
# smooth height field drawn and picked the way a VTK user would do it.
#
#   python3 vtkpeer.py -mesh FILE -location "X Y Z" -center "X Y Z"
#                      -up "X Y Z" -angle DEGREES ?-x LEFT? ?-point "X Y"?
#                      ?-picks N? ?-png FILE?
#
# FILE holds the arrays that the reference program draws ("glref mesh-dump",
# scenes.h): positions, smooth normals and the corners of every triangle, so
# that VTK gets the very vertices and normals the widget and the reference
# get. The camera is the widget's (location, center, up, full vertical
# angle, near and far planes at d/30 and 30d), the light the benchmark's
# (one white positional light at 0.3 -0.5 2.0, no attenuation), the material
# the widget's default (ambient 0.2 of a light model ambient of 0.2, diffuse
# 0.8, no specular), lighting two-sided, the background the widget's, in an
# 800x600 window at x = LEFT on the top of the screen, without
# multisampling.
#
# Serves the benchmark driver like the reference programs: prints
# "KEY VALUE" lines about the scene and "ready", then reads one line "TASK
# ?COUNT?" at a time from standard input, runs the task COUNT times in a row
# (default once) and answers with "KEY VALUE" lines (the mean time of one
# run, in milliseconds) and "done"; "quit" ends it after "drawn N", the
# pixels of the last frame that are not the background.
#   frame  one Render() of the window and glFinish (WaitForCompletion): VTK
#          draws, swaps the buffers and has nothing pending when the clock
#          stops
#   pick   a new vtkStaticCellLocator over the mesh, built ("pickbuild"),
#          then N picks (default 10) of a vtkCellPicker that uses it, at the
#          window point X Y (default 400 300, y from the top like the
#          widget's window coordinates): "pickone", the mean time of one
#          pick, and "pickamort", the build and the N picks divided by N;
#          "cell" is the cell the last pick found (-1: none)

import sys
import time

import numpy
from vtkmodules.util import numpy_support
import vtkmodules.vtkRenderingOpenGL2  # noqa: F401 (the OpenGL back end)
from vtkmodules.vtkCommonCore import vtkPoints
from vtkmodules.vtkCommonDataModel import (vtkCellArray, vtkPolyData,
                                           vtkStaticCellLocator)
from vtkmodules.vtkRenderingCore import (vtkActor, vtkCamera, vtkCellPicker,
                                         vtkLight, vtkPolyDataMapper,
                                         vtkRenderer, vtkRenderWindow,
                                         vtkWindowToImageFilter)

BACKGROUND = (0.15, 0.25, 0.45)
LIGHT = (0.3, -0.5, 2.0)
WIDTH, HEIGHT = 800, 600


def report(key, value):
    sys.stdout.write("%s %s\n" % (key, value))
    sys.stdout.flush()


def parse_args(argv):
    opt = {"-x": "0", "-point": "400 300", "-picks": "10", "-png": ""}
    if len(argv) % 2:
        sys.exit("vtkpeer: options come in pairs")
    for k, v in zip(argv[0::2], argv[1::2]):
        opt[k] = v
    for k in ("-mesh", "-location", "-center", "-up", "-angle"):
        if k not in opt:
            sys.exit("vtkpeer: %s is required" % k)
    return opt


def numbers(text):
    return [float(v) for v in text.split()]


def read_mesh(path):
    """The polydata of the arrays in path (see writeMesh in glref.cpp)."""
    with open(path, "rb") as f:
        data = f.read()
    n_vertex, n_tri = numpy.frombuffer(data, numpy.uint32, 2)
    at = 8
    pos = numpy.frombuffer(data, numpy.float32, 3 * n_vertex, at)
    at += 12 * n_vertex
    nrm = numpy.frombuffer(data, numpy.float32, 3 * n_vertex, at)
    at += 12 * n_vertex
    idx = numpy.frombuffer(data, numpy.uint32, 3 * n_tri, at)
    points = vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(pos.reshape(-1, 3), deep=True))
    normals = numpy_support.numpy_to_vtk(nrm.reshape(-1, 3), deep=True)
    normals.SetName("Normals")
    cells = vtkCellArray()
    offsets = numpy.arange(0, 3 * int(n_tri) + 1, 3, dtype=numpy.int64)
    cells.SetData(numpy_support.numpy_to_vtkIdTypeArray(offsets, deep=True),
                  numpy_support.numpy_to_vtkIdTypeArray(
                      idx.astype(numpy.int64), deep=True))
    poly = vtkPolyData()
    poly.SetPoints(points)
    poly.SetPolys(cells)
    poly.GetPointData().SetNormals(normals)
    return poly


def main():
    opt = parse_args(sys.argv[1:])
    poly = read_mesh(opt["-mesh"])
    report("triangles", poly.GetNumberOfCells())

    mapper = vtkPolyDataMapper()
    mapper.SetInputData(poly)
    mapper.ScalarVisibilityOff()
    actor = vtkActor()
    actor.SetMapper(mapper)
    prop = actor.GetProperty()
    prop.SetAmbient(0.04)
    prop.SetAmbientColor(1, 1, 1)
    prop.SetDiffuse(0.8)
    prop.SetDiffuseColor(1, 1, 1)
    prop.SetSpecular(0.0)

    renderer = vtkRenderer()
    renderer.SetBackground(*BACKGROUND)
    renderer.AutomaticLightCreationOff()
    renderer.TwoSidedLightingOn()
    light = vtkLight()
    light.SetLightTypeToSceneLight()
    light.SetPositional(True)
    light.SetPosition(*LIGHT)
    light.SetFocalPoint(0, 0, 0)
    light.SetConeAngle(180)
    light.SetColor(1, 1, 1)
    light.SetIntensity(1.0)
    light.SetAttenuationValues(1, 0, 0)
    renderer.AddLight(light)
    renderer.AddActor(actor)

    location, center = numbers(opt["-location"]), numbers(opt["-center"])
    d = sum((a - b) ** 2 for a, b in zip(location, center)) ** 0.5
    camera = vtkCamera()
    camera.SetPosition(*location)
    camera.SetFocalPoint(*center)
    camera.SetViewUp(*numbers(opt["-up"]))
    camera.SetViewAngle(float(opt["-angle"]))
    camera.SetClippingRange(d / 30.0, 30.0 * d)
    renderer.SetActiveCamera(camera)

    window = vtkRenderWindow()
    window.SetSize(WIDTH, HEIGHT)
    window.SetPosition(int(opt["-x"]), 0)
    window.SetMultiSamples(0)
    window.AddRenderer(renderer)
    window.Render()
    window.WaitForCompletion()
    near, far = camera.GetClippingRange()
    if abs(near - d / 30.0) > 1e-9 * d or abs(far - 30.0 * d) > 1e-6 * d:
        sys.exit("vtkpeer: VTK changed the clipping range to %g %g" % (near, far))
    report("opengl", window.ReportCapabilities().split("OpenGL version string:")[1]
           .split("\n")[0].strip())
    m = camera.GetCompositeProjectionTransformMatrix(WIDTH / HEIGHT, -1, 1)
    report("projection", " ".join("%.9g" % m.GetElement(i, j)
                                  for i in range(4) for j in range(4)))

    px, py = numbers(opt["-point"])
    n_pick = int(opt["-picks"])

    def frame(count):
        t0 = time.perf_counter()
        for _ in range(count):
            window.Render()
            window.WaitForCompletion()
        report("frame", (time.perf_counter() - t0) * 1000.0 / count)

    def pick(count):
        build = picks = 0.0
        for _ in range(count):
            t0 = time.perf_counter()
            locator = vtkStaticCellLocator()
            locator.SetDataSet(poly)
            locator.BuildLocator()
            t1 = time.perf_counter()
            picker = vtkCellPicker()
            picker.AddLocator(locator)
            for _ in range(n_pick):
                picker.Pick(px, HEIGHT - py, 0, renderer)
            t2 = time.perf_counter()
            build += t1 - t0
            picks += t2 - t1
        report("pickbuild", build * 1000.0 / count)
        report("pickone", picks * 1000.0 / (count * n_pick))
        report("pickamort", (build + picks) * 1000.0 / (count * n_pick))
        report("cell", picker.GetCellId())

    tasks = {"frame": frame, "pick": pick}
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    for line in sys.stdin:
        words = line.split()
        if words == ["quit"]:
            break
        if not words or words[0] not in tasks:
            sys.exit("vtkpeer: unknown task " + line.strip())
        tasks[words[0]](int(words[1]) if len(words) > 1 else 1)
        sys.stdout.write("done\n")
        sys.stdout.flush()

    grab = vtkWindowToImageFilter()
    grab.SetInput(window)
    grab.ShouldRerenderOff()
    grab.SetInputBufferTypeToRGB()
    grab.Update()
    pixels = grab.GetOutput().GetPointData().GetScalars()
    rgb = numpy_support.vtk_to_numpy(pixels).reshape(-1, 3).astype(numpy.int32)
    back = numpy.array([int(c * 255.0 + 0.5) for c in BACKGROUND])
    report("drawn", int(numpy.any(numpy.abs(rgb - back) > 1, axis=1).sum()))
    if opt["-png"]:
        from vtkmodules.vtkIOImage import vtkPNGWriter
        writer = vtkPNGWriter()
        writer.SetFileName(opt["-png"])
        writer.SetInputConnection(grab.GetOutputPort())
        writer.Write()

if __name__ == "__main__":
    main()
